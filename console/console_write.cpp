// The formatter's output routine: bytes to the UART, a CR after every LF.
#include "console.h"

extern "C" void console_write(void* context, const char* buffer, int32_t length) {
  (void)context;
  // The formatter's end-of-message call: the empty string with its NUL.
  if (length == 1 && buffer[0] == '\0') {
    return;
  }
  if (length <= 0) {
    return;
  }
  for (int32_t i = 0; i < length; ++i) {
    // Sign-extended like a char load on the board: 0x80..0xFF go out as
    // 0xFFFFFF80..0xFFFFFFFF; the UART takes only bits 0..7.
    const int8_t byte = static_cast<int8_t>(buffer[i]);
    uart_putc(static_cast<uint32_t>(static_cast<int32_t>(byte)));
    if (byte == '\n') {
      uart_putc('\r');
    }
  }
}
