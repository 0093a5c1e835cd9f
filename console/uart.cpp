// Polled transmit on the boot firmware's UART setup. Nothing is configured
// and the receive side is never touched.
#include "console.h"
#include "mmio.h"

namespace {

// No time-out: a console that never drains has nowhere else to report to.
void wait_transmitter_empty() {
  while ((mmio_read32(uart_lsr) & UART_LSR_TX_EMPTY) == 0) {
  }
}

}  // namespace

// Waiting for an empty transmitter on both sides keeps at most one byte in
// the UART and leaves nothing in flight when a print returns, so a halt or
// the jump into the kernel never cuts a message short.
extern "C" void uart_putc(uint32_t tx_byte) {
  wait_transmitter_empty();
  mmio_write32(uart_thr, tx_byte);
  wait_transmitter_empty();
}
