// Cache maintenance on one 32-byte line of KSEG0.
#pragma once

#include <stdint.h>

#include "mips_regs.h"

// Writes the data line back to RAM and invalidates it, then invalidates the
// instruction line, so instruction fetch sees what was written there.
inline void cache_clean_line(uint32_t line) {
  asm volatile(
      "cache %0, 0(%2)\n\t"
      "cache %1, 0(%2)"
      :
      : "i"(CACHE_HIT_WRITEBACK_INV_D), "i"(CACHE_HIT_INVALIDATE_I), "r"(line)
      : "memory");
}
