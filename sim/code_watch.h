// The code watch: which words of the code are watched instructions (cache,
// sync, ehb, mtc0 and branches to themselves), and the log of those that
// executed.
//
// Each watched instruction is hooked at its own address, so the rest of the
// code runs at full speed. The words are found by scanning the code ranges
// when a run starts.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "board_config.h"
#include "engine.h"
#include "mips_isa.h"

namespace sim {

// Code to scan. copy_of: the bytes that will be copied here are scanned at
// that address instead (the loader's code at its link address is only there
// after it has moved itself).
struct CodeRange {
  uint32_t start;
  uint32_t size;
  std::optional<uint32_t> copy_of;
};

// span bytes from entry, and the same span at the board's link address as a
// copy of it (unless entry is the link address). The default span covers any
// loader's code, but also some of its payload: every word there that looks
// like a watched instruction costs a hook, and each hook slows every watched
// instruction that executes (a full boot of the target payload runs about a
// third faster when span stops at payload_start).
inline constexpr uint32_t default_code_span = 64 * 1024;
std::vector<CodeRange> default_code_ranges(const BoardConfig& board, uint32_t entry,
                                           uint32_t span = default_code_span);

// One executed watched instruction, in execution order.
struct CodeEvent {
  Watched kind;
  uint32_t pc;
  uint32_t op = 0;     // cache: the op field (bits 20..16); sync: stype; mtc0: CP0 register
  uint32_t sel = 0;    // mtc0: select
  uint32_t value = 0;  // cache: effective address (base + offset); mtc0: value written
};

class CodeWatch {
 public:
  // Until set, the ranges given to scan() are used.
  void set_ranges(std::vector<CodeRange> ranges) { ranges_ = std::move(ranges); }

  // The addresses in the ranges, as memory holds them now, that hold a
  // watched instruction and were not watched before; from now on they are.
  std::vector<uint32_t> scan(const Engine& engine, const std::vector<CodeRange>& defaults);
  bool watches(uint32_t address) const { return watched_.count(address) != 0; }

  // The watched address pc is about to execute. Its word is classified again:
  // the scan may have seen bytes that were replaced since (a copy that went
  // wrong, a kernel decoded over the loader's first home). Logs cache, sync,
  // ehb and mtc0; returns what the word is.
  Watched execute(const Engine& engine, uint32_t pc);

  const std::vector<CodeEvent>& log() const { return log_; }

 private:
  std::optional<std::vector<CodeRange>> ranges_;
  std::set<uint32_t> watched_;
  std::vector<CodeEvent> log_;
};

}  // namespace sim
