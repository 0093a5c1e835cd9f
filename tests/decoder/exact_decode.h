// Runs decode_payload as the board does, on heap copies of exactly the
// payload's size and the declared size, so the sanitized build of the tests
// reports any read at or past the input end and any write past the output.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host_layout.h"

struct decode_run {
  decode_result result;
  std::vector<uint8_t> output;  // the whole output area after the call
};

// The output area starts filled with `fill`, so tests can see what was written.
decode_run decode_exact(std::span<const uint8_t> payload, lzma_properties properties,
                        uint32_t declared, uint8_t fill = 0xA5);

// How many leading bytes of `output` were written, judged against `expected`:
// the length n of the longest prefix equal to expected, provided every byte
// after it still holds `fill`; -1 when the output is neither.
long written_prefix(std::span<const uint8_t> output, std::span<const uint8_t> expected, uint8_t fill);
