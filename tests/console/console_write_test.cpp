// console_write: the words that reach the transmit register.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "fake_uart.h"

using namespace std::string_literals;

namespace {

struct WriteCase {
  const char* name;
  const char* buffer;  // may be null where the length says nothing is read
  int32_t length;
  void* context;
  std::vector<uint32_t> words;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

const std::string fatal_message = "fatal error in lp_Print!";

std::vector<uint32_t> words_of(const std::string& text) {
  std::vector<uint32_t> words;
  for (char c : text) {
    words.push_back(static_cast<uint8_t>(c));
  }
  return words;
}

void* const some_context = reinterpret_cast<void*>(0x1234);

std::vector<WriteCase> write_cases() {
  return {
      {"line_feed_gets_carriage_return", "a\nb", 3, nullptr, {'a', '\n', '\r', 'b'}},
      {"lone_line_feed", "\n", 1, nullptr, {'\n', '\r'}},
      {"cr_lf", "\r\n", 2, nullptr, {'\r', '\n', '\r'}},
      {"lf_cr", "\n\r", 2, nullptr, {'\n', '\r', '\r'}},
      {"two_line_feeds", "\n\n", 2, nullptr, {'\n', '\r', '\n', '\r'}},
      {"end_of_message", "", 1, nullptr, {}},
      {"lone_nul_dropped", "\0x", 1, nullptr, {}},
      {"space_then_nul", " \0", 2, nullptr, {0x20, 0x00}},
      {"nul_then_a", "\0A", 2, nullptr, {0x00, 0x41}},
      {"other_bytes_unchanged", "x\t\0\ry", 5, nullptr, {'x', '\t', 0, '\r', 'y'}},
      {"zero_length_null_buffer", nullptr, 0, nullptr, {}},
      {"minus_one_null_buffer", nullptr, -1, nullptr, {}},
      {"most_negative_null_buffer", nullptr, INT32_MIN, nullptr, {}},
      {"only_length_bytes", "abc", 2, nullptr, {'a', 'b'}},
      {"byte_ff_sign_extended", "\xff", 1, nullptr, {0xFFFFFFFF}},
      {"byte_80_sign_extended", "\x80", 1, nullptr, {0xFFFFFF80}},
      {"byte_7f_kept", "\x7f", 1, nullptr, {0x7F}},
      {"high_bytes_in_a_run", "\x80\xfe\n", 3, nullptr, {0xFFFFFF80, 0xFFFFFFFE, '\n', '\r'}},
      {"context_is_ignored", "a\nb", 3, some_context, {'a', '\n', '\r', 'b'}},
      {"context_is_ignored_for_end", "", 1, some_context, {}},
      {"fatal_message_has_no_cr", fatal_message.c_str(), 24, nullptr, words_of(fatal_message)},
  };
}

class ConsoleWriteWords : public testing::TestWithParam<WriteCase> {};

TEST_P(ConsoleWriteWords, match) {
  const WriteCase& c = GetParam();
  fake_uart::reset();
  console_write(c.context, c.buffer, c.length);
  EXPECT_EQ(fake_uart::stored_words(), c.words);
  if (c.words.empty()) {
    EXPECT_TRUE(fake_uart::log().empty()) << "nothing sent, so no register is touched";
  }
}

INSTANTIATE_TEST_SUITE_P(console, ConsoleWriteWords, testing::ValuesIn(write_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte waits for an empty transmitter on both sides; the CR after an
// LF is a byte like any other.
TEST(console_write_traffic, each_byte_is_one_uart_putc) {
  constexpr uint32_t temt = UART_LSR_TX_EMPTY;
  fake_uart::reset({}, temt);
  console_write(nullptr, "\n", 1);
  using fake_uart::lsr_read;
  using fake_uart::thr_write;
  const std::vector<fake_uart::Access> expected = {
      lsr_read(temt), thr_write('\n'), lsr_read(temt),
      lsr_read(temt), thr_write('\r'), lsr_read(temt),
  };
  EXPECT_EQ(fake_uart::log(), expected) << printable(fake_uart::log());
}

// Nothing carries over: an LF at the end of one call gets its CR there,
// and a CR at the start of the next is just a byte.
TEST(console_write_calls, are_independent) {
  fake_uart::reset();
  console_write(nullptr, "a\n", 2);
  console_write(nullptr, "\rb", 2);
  EXPECT_EQ(fake_uart::wire(), "a\n\r\rb");
}

}  // namespace
