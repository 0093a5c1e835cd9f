// A fake of the board's UART behind the host I/O seam (mmio_read32 and
// mmio_write32). It records every access in order, answers the line status
// register from a script, and answers every other read with 0 so that a
// stray access shows up in the log.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "board.h"
#include "layout.h"
#include "uart_lsr.h"

namespace fake_uart {

// The register addresses, worked out here from the board constants rather
// than taken from the code under test.
constexpr uintptr_t thr_address = KSEG1_BASE + BOARD_UART_PHYS;
constexpr uintptr_t lsr_address = KSEG1_BASE + BOARD_UART_PHYS + 5 * BOARD_UART_REG_SPACING;

struct Access {
  bool is_write;
  uintptr_t address;
  uint32_t value;  // the word stored, or the word the read returned
  bool operator==(const Access&) const = default;
};

inline Access lsr_read(uint32_t value) { return {false, lsr_address, value}; }
inline Access thr_write(uint32_t word) { return {true, thr_address, word}; }

// Clears the log. The line status register answers the script in order,
// then `after_script` (an idle transmitter by default) for ever.
void reset(std::vector<uint32_t> lsr_script = {}, uint32_t after_script = UART_LSR_IDLE);

const std::vector<Access>& log();
size_t read_count();
// Words stored to the transmit holding register, in order.
std::vector<uint32_t> stored_words();
// Bits 0..7 of the stored words: what the line carries.
std::string wire();

}  // namespace fake_uart

std::string printable(const std::vector<fake_uart::Access>& log);
