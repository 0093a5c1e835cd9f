// uart_putc's register traffic, access by access, against the fake UART.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "fake_uart.h"

namespace {

using fake_uart::lsr_read;
using fake_uart::thr_write;

// Line status values the scripts answer with.
constexpr uint32_t thre = UART_LSR_THR_EMPTY, temt = UART_LSR_TX_EMPTY, idle = UART_LSR_IDLE;

#if BOARD_UART_PHYS == 0x1E000C00 && BOARD_UART_REG_SPACING == 4
static_assert(fake_uart::thr_address == 0xBE000C00 && fake_uart::lsr_address == 0xBE000C14);
#endif

struct PutcCase {
  const char* name;
  uint32_t tx_byte;
  std::vector<uint32_t> lsr_script;
  // Every access in order. Only the two registers appear, the store comes
  // right after a load showing 0x40, and the call ends on the first such
  // load after the store.
  std::vector<fake_uart::Access> traffic;
};

void PrintTo(const PutcCase& c, std::ostream* out) { *out << c.name; }

const PutcCase putc_cases[] = {
    {"transmitter_already_empty",
     'A',
     {idle, idle},
     {lsr_read(idle), thr_write('A'), lsr_read(idle)}},
    {"temt_alone_is_enough", 'A', {temt, temt}, {lsr_read(temt), thr_write('A'), lsr_read(temt)}},
    {"holding_register_empty_is_not_enough",
     'A',
     {thre, 0, temt, thre, idle},
     {lsr_read(thre), lsr_read(0), lsr_read(temt), thr_write('A'), lsr_read(thre), lsr_read(idle)}},
    {"waits_after_the_store",
     'B',
     {idle, 0, 0, thre, temt},
     {lsr_read(idle), thr_write('B'), lsr_read(0), lsr_read(0), lsr_read(thre), lsr_read(temt)}},
    // Receive data, errors and the high half of the word end no wait.
    {"other_status_bits_are_ignored",
     'C',
     {0xBF, 0x9F, 0xFFFFFFBF, 0xC0, 0x01, 0x1E, 0x41},
     {lsr_read(0xBF), lsr_read(0x9F), lsr_read(0xFFFFFFBF), lsr_read(0xC0), thr_write('C'),
      lsr_read(0x01), lsr_read(0x1E), lsr_read(0x41)}},
    // The whole word is stored; the UART takes bits 0..7.
    {"whole_word_stored",
     0xFFFFFFFF,
     {idle, idle},
     {lsr_read(idle), thr_write(0xFFFFFFFF), lsr_read(idle)}},
    {"upper_bits_kept",
     0x12345641,
     {idle, idle},
     {lsr_read(idle), thr_write(0x12345641), lsr_read(idle)}},
};

class UartPutcTraffic : public testing::TestWithParam<PutcCase> {};

TEST_P(UartPutcTraffic, matches) {
  const PutcCase& c = GetParam();
  // After the script the register reads as idle, so a wrong wait shows up
  // as a wrong log, not as a hang.
  fake_uart::reset(c.lsr_script);
  uart_putc(c.tx_byte);
  EXPECT_EQ(fake_uart::log(), c.traffic) << printable(fake_uart::log());
}

INSTANTIATE_TEST_SUITE_P(uart, UartPutcTraffic, testing::ValuesIn(putc_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A long wait keeps loading the register anew every pass.
TEST(uart_putc_wait, loads_the_status_register_on_every_pass) {
  std::vector<uint32_t> script(1000, thre);
  script.push_back(temt);
  fake_uart::reset(script, temt);
  uart_putc('x');
  EXPECT_EQ(fake_uart::read_count(), 1002u);
  EXPECT_EQ(fake_uart::stored_words(), std::vector<uint32_t>{'x'});
  EXPECT_EQ(fake_uart::log()[1000], lsr_read(temt));
  EXPECT_EQ(fake_uart::log()[1001], thr_write('x'));
}

}  // namespace
