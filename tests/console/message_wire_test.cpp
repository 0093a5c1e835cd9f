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

class message_wire : public testing::TestWithParam<message_case> {};

TEST_P(message_wire, matches_table) {
  const message_case& c = GetParam();
  const guarded_memory format = guarded_format(c.format);
  const guarded_memory args(c.args.data(), c.args.size() * sizeof(console_word));
  fake_uart::reset();
  bool halted = false;
  try {
    lp_Print(format.bytes(), reinterpret_cast<const console_word*>(args.bytes()));
  } catch (const console_halted&) {
    halted = true;
  }
  EXPECT_EQ(halted, c.halts);
  EXPECT_EQ(fake_uart::wire(), c.wire);
}

INSTANTIATE_TEST_SUITE_P(console, message_wire, testing::ValuesIn(message_cases()),
                         [](const auto& info) { return info.param.name; });

// The front end the boot sequence uses, on the boot sequence's own text,
// down to the line.
TEST(console_printf_wire, banner_line) {
  fake_uart::reset();
  console_printf(banner_text);
  EXPECT_EQ(fake_uart::wire(), wire_texts::banner_first_line);
}

}  // namespace
