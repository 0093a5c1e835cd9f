// The decoder under test, behind one call. The host tests link
// exact_decode.cpp: the host build of decode_payload on heap copies of
// exactly the payload's size and the declared size, so the sanitized build
// reports any read at or past the input end and any write past the output.
// The same tests, linked with target_exact_decode.cpp, call the
// cross-compiled decode_payload on the emulated board instead and compare
// every call with the host build.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "host_layout.h"

struct DecodeRun {
  DecodeResult result;
  std::vector<uint8_t> output;  // the whole output area after the call
};

// The output area starts filled with `fill`, so tests can see what was written.
DecodeRun decode_exact(std::span<const uint8_t> payload, LzmaProperties properties,
                       uint32_t declared, uint8_t fill = 0xA5);

// The first `count` cells of the workspace, as the last call left them, and
// a way to preset them before a call.
std::vector<uint32_t> workspace_cells_now(uint32_t count);
void preset_workspace(uint32_t count, uint32_t value);

// How many leading bytes of `output` were written, judged against `expected`:
// the length n of the longest prefix equal to expected, provided every byte
// after it still holds `fill`; -1 when the output is neither.
inline long written_prefix(std::span<const uint8_t> output, std::span<const uint8_t> expected,
                           uint8_t fill) {
  size_t n = 0;
  while (n < output.size() && n < expected.size() && output[n] == expected[n]) ++n;
  if (!std::all_of(output.begin() + static_cast<long>(n), output.end(),
                   [&](uint8_t b) { return b == fill; }))
    return -1;
  return static_cast<long>(n);
}
