/*
 * Puts the tests' ELF image on a new board for each TestProgram, while one symbol table, loaded on
 * first use, serves them all and turns routine names into start addresses.
 */
#include "test_program.h"

namespace sim_test {
namespace {

const sim::SymbolTable& symbols() {
  static const sim::SymbolTable table = sim::SymbolTable::load(BOARD_TEST_SYMBOLS);
  return table;
}

}  // namespace

// image is filled through board, so board must stay declared before it.
TestProgram::TestProgram(const sim::BoardConfig& config)
    : board(config), image(board.load_elf_file(BOARD_TEST_ELF)) {}

uint32_t TestProgram::sym(const std::string& name) const { return symbols().address(name); }

sim::RunResult TestProgram::run_from(const std::string& name, sim::RunOptions options) {
  board.set_pc(sym(name));
  return board.run(options);
}

sim::RunOptions TestProgram::bounded() {
  sim::RunOptions options;
  options.budget = test_budget;
  return options;
}

}  // namespace sim_test
