// How runs end: stop address (with skipped arrivals), halt, hang, fault,
// and a routine's return; and what they count.
#include <gtest/gtest.h>

#include "test_program.h"

namespace {

using sim::Outcome;
using sim::Reg;
using sim_test::TestProgram;

// The stop comes before the instruction at the address runs, so arrivals and visits differ by one.
// With skip 2, two arrivals pass and t1 counts both, then the third ends the run with
// stop_arrivals 3 and t1 still 2. With skip 3, all three arrivals are used up by skipping and the
// routine reaches its halt at visits_done.
TEST(RunControl, StopsAtAnAddressAfterTheSkippedArrivals) {
  struct Case {
    uint32_t skip;
    Outcome outcome;
    const char* where;
    uint32_t arrivals;
    uint32_t visits_counted;  // t1 at the end
  };
  const Case cases[] = {
      {0, Outcome::stopped, "visited", 1, 0},
      {2, Outcome::stopped, "visited", 3, 2},
      {3, Outcome::halted, "visits_done", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip);
    // A fresh board for each case keeps t1 and the arrival count of one case out of the next.
    TestProgram p;
    sim::RunOptions options = TestProgram::bounded();
    options.stop_at = p.sym("visited");
    options.skip = c.skip;
    const sim::RunResult r = p.run_from("visit_three_times", options);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.state.pc, p.sym(c.where));
    EXPECT_EQ(r.stop_arrivals, c.arrivals);
    EXPECT_EQ(r.state[Reg::t1], c.visits_counted);
  }
}

// One board, three runs: a stop address left over from an earlier run must
// not stop a later one.
TEST(RunControl, MovesOrDropsTheStopAddressBetweenRuns) {
  TestProgram p;
  sim::RunOptions options = TestProgram::bounded();
  options.stop_at = p.sym("visited");
  ASSERT_EQ(p.run_from("visit_three_times", options).state.pc, p.sym("visited"));

  options.stop_at = p.sym("visits_done");
  const sim::RunResult moved = p.run_from("visit_three_times", options);
  EXPECT_EQ(moved.outcome, Outcome::stopped);
  EXPECT_EQ(moved.state.pc, p.sym("visits_done"));
  EXPECT_EQ(moved.stop_arrivals, 1u);

  const sim::RunResult dropped = p.run_from("visit_three_times");
  EXPECT_EQ(dropped.outcome, Outcome::halted);
  EXPECT_EQ(dropped.state.pc, p.sym("visits_done"));
  EXPECT_EQ(dropped.stop_arrivals, 0u);
}

TEST(RunControl, DetectsEachFormOfBranchToItself) {
  // The pc must still be on the branch and the count must be zero: a halt is recognised on
  // arrival, not after a pass through the loop.
  for (const char* halt : {"halt_b", "halt_beq", "halt_j"}) {
    SCOPED_TRACE(halt);
    TestProgram p;
    const sim::RunResult r = p.run_from(halt);
    EXPECT_EQ(r.outcome, Outcome::halted);
    EXPECT_EQ(r.state.pc, p.sym(halt));
    EXPECT_EQ(r.instructions, 0u);  // stopped before the branch ran
  }
}

TEST(RunControl, ALoopWithoutABranchToItselfHangsOnItsBudgetOrTimeLimit) {
  TestProgram p;
  sim::RunOptions budget;
  budget.budget = 10'000;
  const sim::RunResult by_budget = p.run_from("spin", budget);
  EXPECT_EQ(by_budget.outcome, Outcome::hung);
  EXPECT_LE(by_budget.instructions, 10'000u);
  EXPECT_GT(by_budget.instructions, 9'990u);  // within one block of it

  // Starts from plain RunOptions rather than bounded(), so test_budget cannot end the run before
  // the 20 ms are over.
  sim::RunOptions time_limit;
  time_limit.timeout_ms = 20;
  EXPECT_EQ(p.run_from("spin", time_limit).outcome, Outcome::hung);
}

TEST(RunControl, CountsExactlyTheInstructionsThatRan) {
  // One board serves all three runs, so code translated in one counting mode is already there when
  // the next run starts in the other.
  TestProgram p;
  const sim::RunResult r = p.run_from("count_loop");
  ASSERT_EQ(r.outcome, Outcome::halted);
  EXPECT_EQ(r.state.pc, p.sym("count_done"));
  // That makes 3001. The branch to itself at count_done adds nothing, since a halt is found before
  // it runs.
  EXPECT_EQ(r.instructions, 1 + 3 * 1000u);

  sim::RunOptions uncounted;
  uncounted.count_instructions = false;
  // The board's own total is compared before and after, because a result of 0 alone would not show
  // that the total stood still.
  const uint64_t before = p.board.instructions();
  EXPECT_EQ(p.run_from("count_loop", uncounted).instructions, 0u);
  EXPECT_EQ(p.board.instructions(), before);

  // Code translated while nothing counted must be translated again.
  EXPECT_EQ(p.run_from("count_loop").instructions, 1 + 3 * 1000u);
}

TEST(RunControl, ReportsFaultsWithTheFaultingInstruction) {
  struct Case {
    const char* routine;
    sim::FaultKind kind;
    const char* at;
    // Zero in the exception row: that kind of fault is expected to carry no address.
    uint32_t address;
    // -1 for the faults that are not CPU exceptions.
    int exception;
  };
  const Case cases[] = {
      {"read_unmapped", sim::FaultKind::read_unmapped, "read_unmapped_at", 0x9FFFFFF0, -1},
      {"write_rom", sim::FaultKind::write_protected, "write_rom_at", 0xBFC00000, -1},
      {"unaligned_load", sim::FaultKind::exception, "unaligned_load_at", 0, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    TestProgram p;
    const sim::RunResult r = p.run_from(c.routine);
    ASSERT_EQ(r.outcome, Outcome::fault);
    EXPECT_EQ(r.fault.kind, c.kind) << r.fault.message;
    EXPECT_EQ(r.fault.pc, p.sym(c.at)) << r.fault.message;
    EXPECT_EQ(r.state.pc, p.sym(c.at));
    EXPECT_EQ(r.fault.address, c.address);
    EXPECT_EQ(r.fault.exception, c.exception);
    // Everything before the faulting instruction ran, and only that.
    EXPECT_EQ(r.instructions, (p.sym(c.at) - p.sym(c.routine)) / 4);
  }
}

TEST(RunControl, CallsARoutineAndReturnsItsResult) {
  TestProgram p;
  p.board.set_reg(Reg::s0, 0x5A5A5A5A);
  const uint32_t sp = 0x80800000;
  const sim::CallResult r =
      p.board.call(p.sym("sum4"), {1, 20, 300, 4000}, TestProgram::bounded(), sp);
  ASSERT_TRUE(r.returned()) << sim::outcome_name(r.run.outcome);
  EXPECT_EQ(r.v0, 4321u);
  EXPECT_EQ(r.run.state.pc, sim::rom_return_address);
  EXPECT_EQ(r.run.state[Reg::sp], sp);
  EXPECT_EQ(r.run.state[Reg::s0], 0x5A5A5A5Au);
  // The frame it used lies just below the stack pointer it was given.
  EXPECT_EQ(p.board.read_word(sp - 16), 1u);
  EXPECT_EQ(p.board.read_word(sp - 12), 20u);

  const sim::CallResult halted = p.board.call(p.sym("halt_b"), {}, TestProgram::bounded());
  EXPECT_FALSE(halted.returned());
  EXPECT_EQ(halted.run.outcome, Outcome::halted);
}

}  // namespace
