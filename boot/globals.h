// The loader's eight global words and the link-map values, by name.
//
// On the board every one of these is placed by the link map (the words at
// globals_start, in this order); nothing lives in .data or .bss. Host builds
// of the decoder get them from the test layer instead.
#pragma once

#include <stdint.h>

#include "layout.h"

extern "C" {

extern uint32_t payload_remaining;     // payload bytes not yet read
extern const uint8_t* payload_cursor;  // next unread payload byte
extern uint32_t lzma_lc;               // literal context bits, 0..8
extern uint32_t lzma_lp;               // literal position bits, 0..4
extern uint32_t lzma_pb;               // position bits, 0..4
extern uint32_t* lzma_probs;           // start of the probability workspace
extern uint32_t kernel_image_size;     // bytes the payload declares
extern uint32_t kernel_load_address;   // where the kernel is decoded and entered

// Link-map values: addresses only, never storage of their own.
extern const uint8_t payload_start[];  // first payload byte
extern const uint8_t payload_end[];    // one past the last payload byte
extern uint32_t globals_start[];
extern uint32_t globals_end[];
extern uint32_t stack_top[];  // the probability workspace starts here
}

#if defined(__mips__)
static_assert(sizeof(void*) == 4, "the loader's words and addresses are 32 bits");
#endif
