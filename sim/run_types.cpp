#include "run_types.h"

#include <cstdio>

namespace sim {

std::string_view outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::stopped: return "stopped";
    case Outcome::halted: return "halted";
    case Outcome::hung: return "hung";
    case Outcome::fault: return "fault";
  }
  return "?";
}

std::string_view fault_kind_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::none: return "none";
    case FaultKind::read_unmapped: return "read of unmapped memory";
    case FaultKind::write_unmapped: return "write to unmapped memory";
    case FaultKind::fetch_unmapped: return "fetch from unmapped memory";
    case FaultKind::read_protected: return "read of protected memory";
    case FaultKind::write_protected: return "write to protected memory";
    case FaultKind::fetch_protected: return "fetch from protected memory";
    case FaultKind::exception: return "CPU exception";
    case FaultKind::write_guard: return "guarded write";
    case FaultKind::engine: return "emulator error";
  }
  return "?";
}

std::string hex_word(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

}  // namespace sim
