// console_printf lays its arguments out as words in call order.
#include <string>

#include <gtest/gtest.h>

#include "console.h"
#include "formatter_harness.h"

namespace {

// Packs the calls recorded since the last reset into a FormatterRun and returns the text the
// harness reads from it; the last call must be the end call.
std::string printed_by_last_message() {
  FormatterRun run;
  run.calls = recording_console::calls();
  EXPECT_FALSE(run.calls.empty());
  EXPECT_TRUE(is_end_call(run.calls.back()));
  return received_before_end(run);
}

TEST(console_printf, passes_arguments_as_words_in_order) {
  recording_console::reset();
  const char* name = "loader";
  // The uint8_t 200 must widen to a full word without sign extension: byte 0xC8 extended as signed
  // would print as 4294967240.
  console_printf("%d|%s|%x|%c|%u", -3, name, 0xABCu, 'z', static_cast<uint8_t>(200));
  EXPECT_EQ(printed_by_last_message(), "-3|loader|abc|z|200");
}

TEST(console_printf, without_arguments) {
  recording_console::reset();
  console_printf("done!\n");
  EXPECT_EQ(printed_by_last_message(), "done!\n");
}

TEST(console_printf, kernel_address_line) {
  recording_console::reset();
  console_printf("Starting kernel at %08x...\n\n", 0x80001000u);
  EXPECT_EQ(printed_by_last_message(), "Starting kernel at 80001000...\n\n");
}

}  // namespace
