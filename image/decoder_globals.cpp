/*
 * Defines global words for the loader's decoder on the host; decode_on_host stores the input and
 * lc, lp and pb in them, then calls decode_payload. The state is shared, so calls must not
 * overlap.
 */
#include "decoder_globals.h"

#include "globals.h"

extern "C" {
uint32_t payload_remaining;
const uint8_t* payload_cursor;
uint32_t lzma_lc;
uint32_t lzma_lp;
uint32_t lzma_pb;
uint32_t* lzma_probs;
uint32_t kernel_image_size;
uint32_t kernel_load_address;
// Room for the largest workspace, as stack_top is on the board.
uint32_t stack_top[LZMA_WORKSPACE_CELLS(LZMA_LC_MAX, LZMA_LP_MAX)];
}

DecodeResult decode_on_host(std::span<const uint8_t> data, uint32_t lc, uint32_t lp, uint32_t pb,
                            std::span<uint8_t> out) {
  payload_cursor = data.data();
  payload_remaining = static_cast<uint32_t>(data.size());
  lzma_lc = lc;
  lzma_lp = lp;
  lzma_pb = pb;
  return decode_payload(out.data(), static_cast<uint32_t>(out.size()));
}
