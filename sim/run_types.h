// What a run of the emulated board is asked to do and what it reports: the
// options, the outcome, the fault, the CPU state at the end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mips_isa.h"

namespace sim {

enum class Outcome {
  stopped,  // the pc reached the stop address (after the skipped arrivals)
  halted,   // the pc reached a branch to itself in a code range
  hung,     // the instruction budget or the time limit ran out
  fault,    // bad memory access, CPU exception, write-guard stop, engine error
};
std::string_view outcome_name(Outcome outcome);

enum class FaultKind {
  none,
  read_unmapped,
  write_unmapped,
  fetch_unmapped,
  read_protected,
  write_protected,  // e.g. a store into the ROM
  fetch_protected,
  exception,    // address error, syscall, reserved instruction, ...
  write_guard,  // a guarded write with stop_on_hit set
  engine,       // the engine stopped for a reason it did not say
};
std::string_view fault_kind_name(FaultKind kind);

// The engine reports a stale pc for memory faults and exceptions, so the
// board finds the instruction in the block it was executing (see
// fault_locator.h). This needs the block hook, which runs whenever
// instructions are counted or a guard is set.
struct Fault {
  FaultKind kind = FaultKind::none;
  uint32_t pc = 0;       // the instruction at fault
  uint32_t address = 0;  // data address of a memory fault or guard hit
  uint32_t size = 0;
  int exception = -1;   // the engine's exception number (QEMU's EXCP_*)
  std::string message;  // one line, for people
};

struct Cp0State {
  uint32_t status = 0;
  uint32_t cause = 0;
  uint32_t watch_lo = 0;
  uint32_t watch_hi = 0;
  uint32_t count = 0;    // the engine's timer does not run: always reads 0
  uint32_t compare = 0;  // likewise reads 0 whatever was written
  uint32_t epc = 0;
  uint32_t bad_vaddr = 0;
};

using Registers = std::array<uint32_t, reg_count>;

struct CpuState {
  Registers gpr{};
  uint32_t pc = 0;
  uint32_t hi = 0;
  uint32_t lo = 0;
  Cp0State cp0;

  uint32_t operator[](Reg r) const { return gpr[index(r)]; }
};

struct RunResult {
  Outcome outcome = Outcome::fault;
  CpuState state;              // at the end of the run
  Fault fault;                 // kind none unless outcome is fault
  uint64_t instructions = 0;   // executed in this run (0 when not counted)
  uint32_t stop_arrivals = 0;  // times the pc reached stop_at, the last included
};

struct RunOptions {
  std::optional<uint32_t> stop_at;  // stop before executing this address...
  uint32_t skip = 0;                // ...once it has been reached skip times
  uint64_t budget = 0;              // instructions; exceeding it is a hang (0: no limit)
  // Wall-clock limit, also a hang (0: none). The engine's timer misfires when
  // several boards run in threads at once: rely on the budget there.
  uint32_t timeout_ms = 0;
  bool count_instructions = true;  // a budget counts instructions anyway
};

struct CallResult {
  RunResult run;
  uint32_t v0 = 0;
  bool returned() const { return run.outcome == Outcome::stopped; }
};

// "0x" and eight hex digits, as the board's messages write addresses.
std::string hex_word(uint32_t value);

}  // namespace sim
