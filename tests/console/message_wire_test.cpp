// Whole messages from lp_Print down to the fake UART: the bytes on the line.
#include <string>

#include <gtest/gtest.h>

#include "boot_texts.h"
#include "console.h"
#include "fake_uart.h"
#include "guarded_memory.h"
#include "halt_seam.h"
#include "message_cases.h"
#include "wire_texts.h"

namespace {

class MessageWire : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageWire, matches_table) {
  const MessageCase& c = GetParam();
  const GuardedMemory format = guarded_format(c.format);
  const GuardedMemory args(c.args.data(), c.args.size() * sizeof(ConsoleWord));
  fake_uart::reset();
  bool halted = false;
  try {
    lp_Print(format.bytes(), reinterpret_cast<const ConsoleWord*>(args.bytes()));
  } catch (const ConsoleHalted&) {
    halted = true;
  }
  EXPECT_EQ(halted, c.halts);
  EXPECT_EQ(fake_uart::wire(), c.wire);
}

INSTANTIATE_TEST_SUITE_P(console, MessageWire, testing::ValuesIn(message_cases()),
                         [](const auto& info) { return info.param.name; });

// The front end the boot sequence uses, on the boot sequence's own text,
// down to the line.
TEST(console_printf_wire, banner_line) {
  fake_uart::reset();
  console_printf(banner_text);
  EXPECT_EQ(fake_uart::wire(), wire_texts::banner_first_line);
}

}  // namespace
