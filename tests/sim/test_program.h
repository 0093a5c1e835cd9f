// A board with the tests' MIPS program (board_test.S) loaded, and its symbols.
#pragma once

#include <string>

#include "sim/board_sim.h"
#include "sim/symbols.h"

namespace sim_test {

// Enough for every routine of the program; a run that needs more is broken.
inline constexpr uint64_t test_budget = 1'000'000;

struct TestProgram {
  explicit TestProgram(const sim::BoardConfig& config = sim::default_board());

  uint32_t sym(const std::string& name) const;
  // Runs from the routine called name, with a budget unless options say otherwise.
  sim::RunResult run_from(const std::string& name, sim::RunOptions options = bounded());
  static sim::RunOptions bounded();

  sim::Board board;
  sim::ElfImage image;
};

}  // namespace sim_test
