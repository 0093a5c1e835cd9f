// The payload: a kernel compressed into an LZMA-alone stream whose header
// carries the kernel's exact length and whose data has no end marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "payload_format.h"

struct LzmaAloneSettings {
  uint32_t lc = LZMA_DEFAULT_LC;
  uint32_t lp = LZMA_DEFAULT_LP;
  uint32_t pb = LZMA_DEFAULT_PB;
  uint32_t dict_size = LZMA_DEFAULT_DICT;
};

// Limits of the format's properties byte, which the loader checks.
inline constexpr uint32_t lzma_lc_max = LZMA_LC_MAX;
inline constexpr uint32_t lzma_lp_max = LZMA_LP_MAX;
inline constexpr uint32_t lzma_pb_max = LZMA_PB_MAX;

// Properties byte, 4-byte dictionary size, 8-byte uncompressed size.
inline constexpr size_t lzma_alone_header_size = PAYLOAD_HEADER_SIZE;

constexpr uint8_t lzma_properties_byte(const LzmaAloneSettings& s) {
  return static_cast<uint8_t>(LZMA_PROPERTIES_BYTE(s.lc, s.lp, s.pb));
}

// liblzma turned the settings down, or failed while encoding.
class LzmaEncoderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compresses data into header + range-coded data. The header's size field
// is data.size() (high 4 bytes zero) and its dictionary field is
// settings.dict_size. The data ends with the symbols that complete the
// declared size: a decoder given that size uses the stream to its last byte.
//
// Expects settings within the format's limits above; liblzma's LZMA1 encoder
// is narrower (lc + lp <= 4, dictionary 4 KiB to 1.5 GiB) and its refusal is
// thrown as LzmaEncoderError, with a one-line message naming the settings.
std::vector<uint8_t> encode_lzma_alone(std::span<const uint8_t> data,
                                       const LzmaAloneSettings& settings);
