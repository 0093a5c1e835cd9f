// The cross-compiled console routines, called one by one on the emulated
// board: what reaches the UART's registers, and how much stack they take.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "boot_run.h"
#include "console/uart_lsr.h"
#include "sim/run_report.h"

namespace {

using board_test::LoaderImage;

// Scratch RAM for buffers, formats and argument words, well away from the
// loader at its link address.
constexpr uint32_t scratch = 0x80100000;
constexpr uint32_t call_sp = 0x80200000;

const LoaderImage& console_image() {
  static const LoaderImage image =
      board_test::image_from_payload(std::vector<uint8_t>(64, 0), "console");
  return image;
}

class ConsoleOnBoard : public testing::Test {
 protected:
  ConsoleOnBoard() : image(console_image()) {
    const uint32_t link = board.config().link_address;
    board.load_raw(image.raw, link);
    board.set_code_ranges({{link, static_cast<uint32_t>(image.raw.size()), std::nullopt}});
  }

  uint32_t put_bytes(uint32_t address, std::span<const uint8_t> bytes) {
    board.write_memory(address, bytes);
    return address;
  }
  uint32_t put_string(uint32_t address, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return put_bytes(address, bytes);
  }
  sim::CallResult call(const std::string& routine, std::initializer_list<uint32_t> args) {
    return board.call(image.symbol(routine), args, {.stop_at = std::nullopt, .budget = 10'000'000},
                      call_sp);
  }

  const LoaderImage& image;
  sim::Board board;
};

struct Widening {
  uint8_t byte;
  uint32_t word;
};

// Each byte is read as a signed 8-bit value and the whole widened word is stored.
TEST_F(ConsoleOnBoard, StoresTheSignExtendedWord) {
  for (const Widening w : {Widening{0xFF, 0xFFFFFFFF}, Widening{0x80, 0xFFFFFF80},
                           Widening{0x7F, 0x7F}, Widening{0x41, 0x41}}) {
    board.uart().clear();
    const uint8_t byte[] = {w.byte};
    const auto r = call("console_write", {0, put_bytes(scratch, byte), 1});
    ASSERT_TRUE(r.returned()) << sim::describe_outcome(r.run);
    ASSERT_EQ(board.uart().stores().size(), 1u);
    EXPECT_EQ(board.uart().stores()[0].value, w.word) << std::hex << int{w.byte};
    EXPECT_EQ(board.uart().stores()[0].size, 4u);
  }
}

struct Wait {
  std::vector<uint32_t> lsr;  // what the line status register answers, then 0x60
  uint64_t reads_before_store;
  uint64_t reads_in_all;
};

// Only bit 0x40 (transmitter empty) ends a wait, before and after the store.
TEST_F(ConsoleOnBoard, UartPutcWaitsForTheTransmitterOnBothSides) {
  // Line status values the scripts answer with.
  constexpr uint32_t thre = UART_LSR_THR_EMPTY, temt = UART_LSR_TX_EMPTY, idle = UART_LSR_IDLE;
  const std::vector<Wait> cases = {
      {{temt, temt}, 1, 2},
      {{idle, idle}, 1, 2},
      {{thre, 0, thre, temt, idle}, 4, 5},
      {{temt, thre, 0, thre, temt}, 1, 5},
      {{0, idle, 0, 0, idle}, 2, 5},
  };
  for (const auto& c : cases) {
    board.uart().clear();
    board.uart().set_lsr_script(c.lsr);
    const auto r = call("uart_putc", {'K'});
    ASSERT_TRUE(r.returned()) << sim::describe_outcome(r.run);
    ASSERT_EQ(board.uart().stores().size(), 1u);
    EXPECT_EQ(board.uart().stores()[0].value, uint32_t{'K'});
    EXPECT_EQ(board.uart().stores()[0].lsr_reads_before, c.reads_before_store);
    EXPECT_EQ(board.uart().lsr_reads(), c.reads_in_all);
    EXPECT_TRUE(board.uart().violations().empty());
  }
}

// Calls that send nothing read no status register either.
TEST_F(ConsoleOnBoard, SilentCallsTouchNoRegister) {
  const uint32_t end_string = put_string(scratch, "");
  for (const auto& args : {std::vector<uint32_t>{0, end_string, 1},
                           {0, 0, 0},
                           {0, 0, 0xFFFFFFFF},
                           {0, 0, static_cast<uint32_t>(INT32_MIN)}}) {
    board.uart().clear();
    const auto r = board.call(image.symbol("console_write"), {args[0], args[1], args[2]},
                              {.stop_at = std::nullopt, .budget = 100000}, call_sp);
    ASSERT_TRUE(r.returned()) << sim::describe_outcome(r.run);
    EXPECT_EQ(board.uart().lsr_reads(), 0u) << args[2];
    EXPECT_TRUE(board.uart().stores().empty()) << args[2];
  }
}

// The formatter's limit: its 24-byte message goes out whole, then it spins.
TEST_F(ConsoleOnBoard, FatalStopSendsItsMessageAndSpins) {
  const uint32_t format = put_string(scratch, "ab%d%257d");
  const uint32_t words = scratch + 0x100;
  board.write_word(words, 1);
  board.write_word(words + 4, 2);
  const auto r = call("lp_Print", {format, words});
  EXPECT_EQ(r.run.outcome, sim::Outcome::halted) << sim::describe_outcome(r.run);
  EXPECT_EQ(board.uart().transcript(), "ab1fatal error in lp_Print!");
}

// lp_Print -> console_write -> uart_putc on its widest pieces stays well
// below 1 KiB of stack.
TEST_F(ConsoleOnBoard, DeepestChainUsesLessThanOneKilobyteOfStack) {
  const uint32_t format = put_string(scratch, "%256d|%-256s|%256c|%08x\n");
  const uint32_t text = put_string(scratch + 0x100, "hello");
  const uint32_t words = scratch + 0x200;
  for (uint32_t i = 0; i < 4; ++i)
    board.write_word(words + 4 * i, std::vector<uint32_t>{7, text, 'c', 0x80001000}[i]);
  constexpr uint32_t watched = 4096;
  board_test::paint_stack(board, call_sp - watched, call_sp);
  const auto r = call("lp_Print", {format, words});
  ASSERT_TRUE(r.returned()) << sim::describe_outcome(r.run);
  EXPECT_EQ(board.uart().transcript().size(), 256u + 1 + 256 + 1 + 256 + 1 + 8 + 2);
  const uint32_t used = board_test::stack_used(board, call_sp - watched, call_sp);
  RecordProperty("stack_bytes_used", static_cast<int>(used));
  EXPECT_LT(used, 1024u);
}

}  // namespace
