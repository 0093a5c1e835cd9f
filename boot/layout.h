/*
 * The loader's memory layout rules, shared by C++, the assembler and the
 * preprocessed link map (plain #defines only).
 *
 * From the link address up:
 *   code, texts, payload          the raw image, ending at payload_end
 *   gap                           payload_end rounded up to a line, + LAYOUT_GAP_SIZE
 *   globals                       globals_start .. globals_end, eight words
 *   stack                         globals_end .. stack_top, grows down
 *   probability workspace         from stack_top, sized by the payload's lc + lp
 */
#ifndef LAYOUT_H
#define LAYOUT_H

#define KSEG1_BASE 0xA0000000

/* Both caches of the 1004Kc have 32-byte lines; the loader never asks. */
#define CACHE_LINE_SIZE 32

#define LAYOUT_GAP_SIZE 0x80000
#define LAYOUT_GLOBAL_WORDS 8
#define LAYOUT_GLOBALS_SIZE (LAYOUT_GLOBAL_WORDS * 4)
#define LAYOUT_STACK_SIZE 0x2000
/* The initial stack pointer sits this far below stack_top; nothing writes above it. */
#define LAYOUT_STACK_TOP_RESERVE 16

/*
 * Room for the kernel: from the kernel address up to the link address. The
 * kernel's size and the loader's copy of itself (link address up to
 * globals_start) must each fit in it. Needs board.h.
 */
#define LAYOUT_KERNEL_ROOM (BOARD_LINK_ADDRESS - BOARD_KERNEL_ADDRESS)

/* Byte offsets of the global words from globals_start, in their fixed order. */
#define GLOBAL_PAYLOAD_REMAINING 0
#define GLOBAL_PAYLOAD_CURSOR 4
#define GLOBAL_LZMA_LC 8
#define GLOBAL_LZMA_LP 12
#define GLOBAL_LZMA_PB 16
#define GLOBAL_LZMA_PROBS 20
#define GLOBAL_KERNEL_IMAGE_SIZE 24
#define GLOBAL_KERNEL_LOAD_ADDRESS 28

#include "payload_format.h"

#endif
