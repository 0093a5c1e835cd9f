// The log of cache, sync, ehb and mtc0 instructions, in execution order.
#include <gtest/gtest.h>

#include "test_program.h"

namespace {

using sim::Watched;
using sim_test::TestProgram;

// One expected log entry. It has no program counter, so tests that care about the place of an
// instruction check pc themselves.
struct Expected {
  Watched kind;
  uint32_t op;
  uint32_t value;
};

void expect_log(const std::vector<sim::CodeEvent>& log, const std::vector<Expected>& expected) {
  // Comparing the lengths first keeps the indexing below inside both lists.
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].kind, expected[i].kind);
    EXPECT_EQ(log[i].op, expected[i].op);
    EXPECT_EQ(log[i].value, expected[i].value);
  }
}

// The loop covers three cache lines, 32 bytes apart, with two operations on each, and the sync
// must come after the last of them.
TEST(CodeLog, RecordsCacheOpsWithTheirAddressesThenTheSync) {
  TestProgram p;
  ASSERT_EQ(p.run_from("cache_lines").outcome, sim::Outcome::halted);
  constexpr uint32_t line = 0x80100000;
  expect_log(p.board.code_log(), {
                                     {Watched::cache, 0x15, line},
                                     {Watched::cache, 0x10, line},  // from the delay slot
                                     {Watched::cache, 0x15, line + 32},
                                     {Watched::cache, 0x10, line + 32},
                                     {Watched::cache, 0x15, line + 64},
                                     {Watched::cache, 0x10, line + 64},
                                     {Watched::sync, 0, 0},
                                 });
  const uint32_t loop = p.sym("cache_loop");
  // Instructions are 4 bytes long, so loop + 12 is the fourth one. The event carries the address
  // of the delay slot itself, not that of the branch before it.
  EXPECT_EQ(p.board.code_log()[0].pc, loop);
  EXPECT_EQ(p.board.code_log()[1].pc, loop + 12);
}

TEST(CodeLog, RecordsCp0WritesAndBarriers) {
  TestProgram p;
  const sim::RunResult r = p.run_from("cp0_writes");
  ASSERT_EQ(r.outcome, sim::Outcome::halted);
  // For mtc0 the op field holds the number of the CP0 register, here 12 (Status), 9 (Count) and 11
  // (Compare), and value holds what was written.
  expect_log(p.board.code_log(), {
                                     {Watched::mtc0, 12, 0x1040FF00},
                                     {Watched::mtc0, 9, 0},
                                     {Watched::mtc0, 11, 0},
                                     {Watched::ehb, 0, 0},
                                 });
  // The write must take effect as well as be logged.
  EXPECT_EQ(r.state.cp0.status, 0x1040FF00u);
}

// The program copies itself to the link address and runs cache ops there;
// the default ranges find them through the copy's source.
TEST(CodeLog, FollowsCodeIntoItsCopyAtTheLinkAddress) {
  TestProgram p;
  p.board.set_firmware(sim::default_firmware_setup(), p.image.entry);
  const sim::RunResult r = p.run_from("relocate");
  ASSERT_EQ(r.outcome, sim::Outcome::halted);

  // Distance from the image to its copy. Adding it to a symbol's address gives the place of the
  // same instruction in the copy.
  const uint32_t to_copy = p.board.config().link_address - p.image.entry;
  // The run must end inside the copy; halting in the original code would leave pc lower by
  // to_copy.
  EXPECT_EQ(r.state.pc, p.sym("moved") + 12 + to_copy);
  ASSERT_EQ(p.board.code_log().size(), 2u);
  EXPECT_EQ(p.board.code_log()[0].kind, Watched::cache);
  EXPECT_EQ(p.board.code_log()[0].pc, p.sym("moved") + 4 + to_copy);
  EXPECT_EQ(p.board.code_log()[0].value, 0x80100000u);
  EXPECT_EQ(p.board.code_log()[1].kind, Watched::sync);
}

TEST(CodeLog, SeesOnlyTheGivenRangesAsTheyAreWhenARunStarts) {
  TestProgram p;
  // The range covers cp0_writes alone, so the cache and sync instructions that run next lie
  // outside it and must leave no entry.
  p.board.set_code_ranges({{p.sym("cp0_writes"), 64, std::nullopt}});
  EXPECT_EQ(p.run_from("cache_lines").outcome, sim::Outcome::hung);  // its halt is not watched
  EXPECT_TRUE(p.board.code_log().empty());

  // The code is already translated without hooks; widening the ranges must still reach it.
  p.board.set_code_ranges({{p.sym("cache_lines"), 64, std::nullopt}});
  EXPECT_EQ(p.run_from("cache_lines").outcome, sim::Outcome::halted);
  // The same six cache operations and one sync as in the first test. The board is the one used
  // before, so this also shows that new ranges apply to code that has already run.
  EXPECT_EQ(p.board.code_log().size(), 7u);
}

}  // namespace
