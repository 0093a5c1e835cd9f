// The firmware stub: what the image finds in the registers at its entry.
#include <gtest/gtest.h>

#include "sim/firmware_stub.h"
#include "test_program.h"

namespace {

using sim::Reg;
using sim_test::TestProgram;

// Boots through the stub with the image's entry as the stopping point, so the returned state shows
// what the stub left in the registers.
sim::RunResult boot_to_entry(TestProgram& p, const sim::FirmwareSetup& setup) {
  const uint32_t entry = p.sym("entry");
  p.board.set_firmware(setup, entry);
  sim::RunOptions options = TestProgram::bounded();
  options.stop_at = entry;
  return p.board.boot(options);
}

// Compares just the registers for which setup holds a value. The loop starts at 1 because register
// 0 is hardwired to zero, and it passes over t9, which must hold the entry address whatever setup
// says.
void expect_arrived(const sim::FirmwareSetup& setup, const sim::CpuState& s, uint32_t entry) {
  for (int i = 1; i < sim::reg_count; ++i) {
    const Reg r = static_cast<Reg>(i);
    if (r != Reg::t9 && setup.gpr[i]) {
      EXPECT_EQ(s[r], *setup.gpr[i]) << sim::reg_name(r);
    }
  }
  EXPECT_EQ(s[Reg::t9], entry);
  EXPECT_EQ(s.pc, entry);
  EXPECT_EQ(s.cp0.status, setup.status);
  EXPECT_EQ(s.cp0.cause, setup.cause);
  EXPECT_EQ(s.cp0.watch_lo, setup.watch_lo);
  EXPECT_EQ(s.cp0.watch_hi, setup.watch_hi);
}

TEST(FirmwareStub, DefaultValuesReachTheEntry) {
  TestProgram p;
  const sim::FirmwareSetup setup = sim::default_firmware_setup();
  const sim::RunResult r = boot_to_entry(p, setup);
  ASSERT_EQ(r.outcome, sim::Outcome::stopped) << r.fault.message;
  expect_arrived(setup, r.state, p.sym("entry"));
  // expect_arrived compares against the same setup that was loaded, so it would follow any change
  // in the defaults. These two literal values pin them down.
  EXPECT_EQ(r.state[Reg::a0], 0xA0A0A0A0u);
  EXPECT_EQ(r.state[Reg::s7], 0x57575757u);
}

// Values chosen from the bits the 74Kf lets software write back.
TEST(FirmwareStub, ChosenValuesReachTheEntry) {
  // The two setups pull in opposite directions: this one clears cause and the watch registers and
  // puts zero and all ones into argument registers, while the next sets many bits at once and also
  // changes ra, sp, at and v0.
  sim::FirmwareSetup reset_like = sim::default_firmware_setup();
  reset_like.status = 0x00400004;
  reset_like.cause = 0;
  reset_like.watch_lo = 0;
  reset_like.watch_hi = 0;
  reset_like.set(Reg::a0, 0);
  reset_like.set(Reg::a3, 0xFFFFFFFF);

  sim::FirmwareSetup everything = sim::default_firmware_setup();
  everything.status = 0x1040FF01;
  everything.cause = 0x08C00300;
  everything.watch_lo = 0xFFFFFFF8;
  everything.watch_hi = 0x40FF0FF8;
  everything.set(Reg::ra, 0x9FC00123);
  everything.set(Reg::sp, 0x80F00000);
  everything.set(Reg::at, 0x01010101);
  everything.set(Reg::v0, 0x02020202);

  for (const sim::FirmwareSetup& setup : {reset_like, everything}) {
    SCOPED_TRACE(::testing::Message() << std::hex << "status 0x" << setup.status);
    // A new program and board for each setup, so no register value can carry over from the
    // previous boot.
    TestProgram p;
    const sim::RunResult r = boot_to_entry(p, setup);
    ASSERT_EQ(r.outcome, sim::Outcome::stopped) << r.fault.message;
    expect_arrived(setup, r.state, p.sym("entry"));
  }
}

}  // namespace
