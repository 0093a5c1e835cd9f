// Host stand-ins for what the link map gives the decoder on the board: the
// global words, a probability workspace at stack_top, and one call that sets
// them the way the boot sequence does before it decodes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "decode_payload.h"
#include "layout.h"

// Cells the workspace needs for lc and lp.
constexpr uint32_t workspace_cells(uint32_t lc, uint32_t lp) {
  return LZMA_WORKSPACE_CELLS(lc, lp);
}

// The host's stack_top holds exactly the largest workspace (lc 8, lp 4), so
// AddressSanitizer reports a cell written past it.
constexpr uint32_t host_workspace_size = workspace_cells(LZMA_LC_MAX, LZMA_LP_MAX);
static_assert(host_workspace_size == 3147574);

struct LzmaProperties {
  uint32_t lc;
  uint32_t lp;
  uint32_t pb;
};

// Splits a properties byte into lc, lp and pb as the boot sequence does;
// false from LZMA_PROPERTIES_LIMIT (225) up, which the boot sequence refuses.
bool split_properties(uint8_t properties, LzmaProperties& out);

// Decodes size range-coded bytes at data (the payload after its 13-byte
// header) into out[0 .. declared): sets payload_cursor, payload_remaining and
// lzma_lc/lp/pb, then calls decode_payload. lc, lp and pb within their maxima.
DecodeResult host_decode(const uint8_t* data, size_t size, LzmaProperties properties, uint8_t* out,
                         uint32_t declared);
