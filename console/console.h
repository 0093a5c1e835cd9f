// Serial console and formatted output.
//
// console_printf is the only entry the boot sequence uses; the rest is the
// machinery under it. Nothing here keeps state between calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

// One formatter argument. 32 bits on the board; pointer-sized on a 64-bit
// host so that "%s" can carry an address there. Numeric conversions use only
// the low 32 bits.
using ConsoleWord = uintptr_t;

extern "C" {

// Sends one byte (bits 0..7 of tx_byte; the whole word is stored) through the
// UART, waiting for the transmitter to be empty before and after.
void uart_putc(uint32_t tx_byte);

// Sends length bytes of buffer, each LF followed by CR. A length of 0 or less
// sends nothing; a one-byte buffer holding only NUL sends nothing. context is
// never read.
void console_write(void* context, const char* buffer, int32_t length);

// Writes value in base 2, 8, 10 or 16 into dest (no NUL), with an optional
// minus sign, padded to width; returns the number of bytes written (>= 1).
int32_t format_number(char* dest, uint32_t value, uint32_t base, uint32_t negative, int32_t width,
                      uint32_t left_adjust, char pad_char, uint32_t upper);

// Formats one message through console_write. arg_words holds one word per
// converting letter, in order. Stops the machine with its fatal message when
// a literal run or a conversion's field would exceed 256 bytes.
void lp_Print(const char* format, const ConsoleWord* arg_words);

// Where lp_Print ends after its fatal message: spins forever on the board
// (halt.cpp). It lives in its own file as a link-time seam: host tests link
// their own console_halt, which must not return either (it throws or jumps
// back to the test).
[[noreturn]] void console_halt(void);
}

namespace console_detail {
// Addresses ("%s") and integers each become one word; nothing wider fits.
template <typename T>
inline ConsoleWord to_word(T* value) {
  return reinterpret_cast<ConsoleWord>(value);
}
template <typename T>
inline ConsoleWord to_word(T value) {
  static_assert(sizeof(T) <= sizeof(ConsoleWord), "one argument is one word");
  return static_cast<ConsoleWord>(value);
}
}  // namespace console_detail

// printf-style front end: lays its arguments out as consecutive words in call
// order and hands them to lp_Print. Returns once the message has been sent.
template <typename... Args>
inline void console_printf(const char* format, Args... args) {
  // One spare word so that a call without arguments still has an array.
  const ConsoleWord words[sizeof...(Args) + 1] = {console_detail::to_word(args)..., 0};
  lp_Print(format, words);
}
