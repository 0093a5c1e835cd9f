/*
 * Register names for the assembly files: CP0 registers (all used at select
 * 0) and the instruction encodings the loader emits by name.
 */
#ifndef MIPS_REGS_H
#define MIPS_REGS_H

#define CP0_COUNT $9
#define CP0_COMPARE $11
#define CP0_STATUS $12
#define CP0_CAUSE $13
#define CP0_WATCHLO $18
#define CP0_WATCHHI $19

/* Status: CU0 (bit 28) and the five low bits IE, EXL, ERL, KSU. */
#define STATUS_CU0_AND_LOW_BITS 0x1000001F
#define STATUS_LOW_BITS 0x1F

/* cache operation codes on the primary caches. */
#define CACHE_HIT_WRITEBACK_INV_D 0x15
#define CACHE_HIT_INVALIDATE_I 0x10

#endif
