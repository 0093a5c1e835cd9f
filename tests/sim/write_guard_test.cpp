// Write guards: which writes they let through, and what a run reports.
#include <gtest/gtest.h>

#include "sim/write_guard.h"
#include "test_program.h"

namespace {

using sim_test::TestProgram;

TEST(WriteGuard, ComparesPhysicalSpansSoAliasesCannotSlipPast) {
  sim::WriteGuard guard;
  guard.allow(0x80100000, 0x100).allow(0x80200000, 0x100).forbid(0x80100080, 0x10);
  struct Case {
    uint32_t address, size;
    bool permitted;
  };
  const Case cases[] = {
      {0x80100000, 4, true},     {0xA0100000, 4, true},
      {0x00100000, 4, true},  // one place, three names
      {0x801000FC, 4, true},     {0x801000FE, 4, false},
      {0x800FFFFF, 1, false},    {0x8010007E, 4, false},
      {0xA010008F, 1, false},    {0x80100090, 4, true},
      {0x80200000, 0x100, true}, {0x80150000, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guard.permits(c.address, c.size), c.permitted)
        << std::hex << c.address << "+" << c.size;
  }
  EXPECT_TRUE(sim::WriteGuard().forbid(0x80000000, 0x1000).permits(0x80001000, 4));
  EXPECT_FALSE(sim::WriteGuard().forbid(0x80000000, 0x1000).permits(0x80000FFE, 4));
}

// The forbidden span lies inside the allowed region, so scribble_word tests forbid while the other
// two hits test writes outside allow.
sim::WriteGuard scribble_guard() {
  return sim::WriteGuard().allow(0x80100000, 0x2000).forbid(0x80101000, 0x10);
}

TEST(WriteGuard, RecordsEachWriteOutsideTheAllowedRegionsWithItsInstruction) {
  TestProgram p;
  p.board.set_write_guard(scribble_guard());
  const sim::RunResult r = p.run_from("scribble");
  ASSERT_EQ(r.outcome, sim::Outcome::halted) << r.fault.message;

  const auto& hits = p.board.guard_hits();
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(p.board.guard_hit_count(), 3u);
  const struct {
    uint32_t address, size;
    const char* at;
  } expected[] = {{0x100, 1, "scribble_byte"},
                  {0xA0200002, 2, "scribble_half"},
                  {0x80101000, 4, "scribble_word"}};
  for (size_t i = 0; i < hits.size(); ++i) {
    SCOPED_TRACE(expected[i].at);
    EXPECT_EQ(hits[i].address, expected[i].address);
    EXPECT_EQ(hits[i].size, expected[i].size);
    EXPECT_EQ(hits[i].pc, p.sym(expected[i].at));
  }
  // Recording is all a guard does: the writes themselves went through.
  EXPECT_EQ(p.board.read_word(0x80101000), 0x80100000u);
}

TEST(WriteGuard, CanEndTheRunAtTheFirstHit) {
  TestProgram p;
  // Passing true turns the first hit into a fault. That hit is still counted, and the two later
  // writes are not reached.
  p.board.set_write_guard(scribble_guard(), true);
  const sim::RunResult r = p.run_from("scribble");
  ASSERT_EQ(r.outcome, sim::Outcome::fault);
  EXPECT_EQ(r.fault.kind, sim::FaultKind::write_guard);
  EXPECT_EQ(r.fault.pc, p.sym("scribble_byte"));
  EXPECT_EQ(r.fault.address, 0x100u);
  EXPECT_EQ(p.board.guard_hit_count(), 1u);
}

TEST(WriteGuard, RecordsNothingOnceCleared) {
  TestProgram p;
  // Installed in the mode that ends the run, so a guard that outlived clearing would show as a
  // fault instead of a halt.
  p.board.set_write_guard(scribble_guard(), true);
  p.board.clear_write_guard();
  EXPECT_EQ(p.run_from("scribble").outcome, sim::Outcome::halted);
  EXPECT_EQ(p.board.guard_hit_count(), 0u);
}

}  // namespace
