// The UART model, driven by cross-assembled code through Board::call.
#include <gtest/gtest.h>

#include "sim/mips_isa.h"
#include "test_program.h"

namespace {

using sim_test::TestProgram;

struct UartAddresses {
  uint32_t thr, lsr;
};

// The LSR is register 5, so its address depends on the board's register spacing: base + 20 at 4
// bytes apart, base + 40 at 8. The addresses are KSEG1 ones, which bypass the cache.
UartAddresses addresses_of(const sim::BoardConfig& board) {
  const uint32_t base = sim::to_kseg1(board.uart_physical);
  return {base, base + 5 * board.uart_spacing};
}

// Both register addresses go in as arguments, so the same routine runs on every board. The budget
// turns a sender that waits forever into a hung result.
sim::CallResult send(TestProgram& p, uint32_t word) {
  const UartAddresses uart = addresses_of(p.board.config());
  return p.board.call(p.sym("uart_send"), {word, uart.thr, uart.lsr}, TestProgram::bounded());
}

TEST(UartModel, RecordsTheWholeWordAndItsLowByteOnEveryBoard) {
  // The upper bits differ while the low bytes are 41, FF, 80 and 00, so a model that kept just the
  // low byte would fail the value check.
  const uint32_t words[] = {0x41, 0xFFFFFFFF, 0xFFFFFF80, 0x12345600};
  for (const sim::BoardConfig& config : sim::known_boards()) {
    SCOPED_TRACE(config.name);
    TestProgram p(config);
    for (uint32_t w : words) ASSERT_TRUE(send(p, w).returned());

    const sim::UartModel& uart = p.board.uart();
    ASSERT_EQ(uart.stores().size(), std::size(words));
    for (size_t i = 0; i < std::size(words); ++i) {
      EXPECT_EQ(uart.stores()[i].value, words[i]);
      EXPECT_EQ(uart.stores()[i].size, 4u);
    }
    // The explicit length keeps the final zero byte; built from the literal alone, the string
    // would end after three bytes.
    EXPECT_EQ(uart.transcript(), std::string("\x41\xFF\x80\x00", 4));
    EXPECT_TRUE(uart.violations().empty());
  }
}

// Each row: what the LSR answers, then how the routine must have waited.
struct LsrCase {
  std::vector<uint32_t> script;
  // The answer to each read once the script is used up.
  uint32_t steady;
  uint64_t reads_before_store;
  uint32_t lsr_before_store;
  uint64_t reads_after_store;
};

TEST(UartModel, AnswersTheLineStatusFromTheScriptAndCountsReads) {
  // Line status values the scripts answer with.
  constexpr uint32_t thre = UART_LSR_THR_EMPTY, temt = UART_LSR_TX_EMPTY, idle = UART_LSR_IDLE;
  const LsrCase cases[] = {
      {{}, idle, 1, idle, 1},
      {{thre, thre, idle}, idle, 3, idle, 1},
      {{0, temt, thre, 0, thre}, temt, 2, temt, 4},
  };
  for (const LsrCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.script));
    TestProgram p;
    p.board.uart().set_lsr_script(c.script, c.steady);
    ASSERT_TRUE(send(p, 'x').returned());

    const sim::UartModel& uart = p.board.uart();
    ASSERT_EQ(uart.stores().size(), 1u);
    EXPECT_EQ(uart.stores()[0].lsr_reads_before, c.reads_before_store);
    EXPECT_EQ(uart.stores()[0].last_lsr, c.lsr_before_store);
    EXPECT_EQ(uart.lsr_reads_since_last_store(), c.reads_after_store);
    EXPECT_EQ(uart.lsr_reads(), c.reads_before_store + c.reads_after_store);
  }
}

TEST(UartModel, AStatusThatNeverShowsEmptyKeepsTheSenderWaiting) {
  TestProgram p;
  p.board.uart().set_lsr_script({}, UART_LSR_THR_EMPTY);
  const sim::CallResult r = send(p, 'x');
  EXPECT_EQ(r.run.outcome, sim::Outcome::hung);
  EXPECT_TRUE(p.board.uart().stores().empty());
  EXPECT_GT(p.board.uart().lsr_reads(), 1000u);
}

TEST(UartModel, RecordsEveryOtherAccessAsAViolation) {
  TestProgram p;  // mt7621: registers 4 bytes apart
  const uint32_t base = addresses_of(p.board.config()).thr;
  ASSERT_TRUE(p.board.call(p.sym("uart_read_word"), {base + 4}).returned());  // IER
  ASSERT_TRUE(
      p.board.call(p.sym("uart_read_word"), {base + 5 * 8}).returned());  // Malta's LSR offset
  ASSERT_TRUE(p.board.call(p.sym("uart_store_byte"), {'y', base}).returned());  // THR, but one byte
  ASSERT_TRUE(p.board.call(p.sym("uart_store_byte"), {'z', base + 0x0C}).returned());  // LCR

  const auto& v = p.board.uart().violations();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].offset, 4u);
  EXPECT_FALSE(v[0].is_write);
  EXPECT_EQ(v[1].offset, 40u);
  EXPECT_EQ(v[2].offset, 0u);
  EXPECT_EQ(v[2].size, 1u);
  EXPECT_TRUE(v[2].is_write);
  EXPECT_EQ(v[3].offset, 0x0Cu);
  EXPECT_EQ(v[3].value, uint32_t{'z'});
  // The narrow THR store still reaches the wire; the LSR was never read.
  EXPECT_EQ(p.board.uart().transcript(), "y");
  EXPECT_EQ(p.board.uart().lsr_reads(), 0u);
}

}  // namespace
