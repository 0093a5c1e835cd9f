/*
 * Decodes between heap blocks of exactly the payload and declared sizes, so a sanitized build
 * catches an access one byte past either.
 */
#include "exact_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "globals.h"

DecodeRun decode_exact(std::span<const uint8_t> payload, LzmaProperties properties,
                       uint32_t declared, uint8_t fill) {
  std::unique_ptr<uint8_t[]> in(new uint8_t[payload.size()]);
  std::copy(payload.begin(), payload.end(), in.get());
  std::unique_ptr<uint8_t[]> out(new uint8_t[declared]);
  std::fill_n(out.get(), declared, fill);

  const DecodeResult result =
      host_decode(in.get(), payload.size(), properties, out.get(), declared);

  // The decoder keeps its own cursor and never writes the input globals back.
  EXPECT_EQ(payload_cursor, in.get());
  EXPECT_EQ(payload_remaining, payload.size());
  EXPECT_EQ(lzma_probs, stack_top);
  EXPECT_TRUE(result == decode_success || result == decode_data_error) << result;
  // Returns all declared bytes even after a data error; those the decoder never wrote still hold
  // `fill`.
  return {result, std::vector<uint8_t>(out.get(), out.get() + declared)};
}

std::vector<uint32_t> workspace_cells_now(uint32_t count) { return {stack_top, stack_top + count}; }

// Call before decoding, to show whether the decoder depends on what the workspace held; `count`
// cells must fit there.
void preset_workspace(uint32_t count, uint32_t value) { std::fill_n(stack_top, count, value); }
