// The one I/O layer: every device access of the loader goes through here.
//
// On the board these are plain uncached 32-bit loads and stores (the
// addresses are KSEG1 addresses), the only volatile accesses in the loader.
// On the host the same two names are only declared; whoever links the
// console sources for the host (the tests) defines them, so that a fake
// device sees every access in order.
#pragma once

#include <stdint.h>

#include "board.h"
#include "layout.h"
#include "uart_lsr.h"

#if defined(__mips__)

inline uint32_t mmio_read32(uintptr_t address) {
  return *reinterpret_cast<const volatile uint32_t*>(address);
}

inline void mmio_write32(uintptr_t address, uint32_t value) {
  *reinterpret_cast<volatile uint32_t*>(address) = value;
}

#else

extern "C" uint32_t mmio_read32(uintptr_t address);
extern "C" void mmio_write32(uintptr_t address, uint32_t value);

#endif

// The 16550-compatible UART, through the uncached window. Register n sits at
// n * BOARD_UART_REG_SPACING from the base; each is used as a whole word.
constexpr uintptr_t uart_base = KSEG1_BASE + BOARD_UART_PHYS;
constexpr uintptr_t uart_register(uint32_t n) { return uart_base + n * BOARD_UART_REG_SPACING; }

constexpr uintptr_t uart_thr = uart_register(0);  // transmit holding register, write only
constexpr uintptr_t uart_lsr = uart_register(5);  // line status register

#if BOARD_UART_PHYS == 0x1E000C00 && BOARD_UART_REG_SPACING == 4
static_assert(uart_thr == 0xBE000C00 && uart_lsr == 0xBE000C14, "MT7621 UART registers");
#endif
