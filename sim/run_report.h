// Text views of a run, for the command-line tool and for test messages.
#pragma once

#include <string>
#include <string_view>

#include "run_types.h"

namespace sim {

// All general registers, pc, hi, lo and the CP0 registers, a few per line.
std::string format_state(const CpuState& state);

// One line: what the run ended with and where.
std::string describe_outcome(const RunResult& result);

// The transcript with LF, CR and other control bytes shown as escapes.
std::string escape_transcript(std::string_view bytes);

}  // namespace sim
