// The payload: a kernel compressed into an LZMA-alone stream whose header
// carries the kernel's exact length and whose data has no end marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

struct lzma_alone_settings {
  uint32_t lc = 1;
  uint32_t lp = 2;
  uint32_t pb = 2;
  uint32_t dict_size = 2097152;
};

// Limits of the format's properties byte, which the loader checks (below 225).
inline constexpr uint32_t lzma_lc_max = 8;
inline constexpr uint32_t lzma_lp_max = 4;
inline constexpr uint32_t lzma_pb_max = 4;

// Properties byte, 4-byte dictionary size, 8-byte uncompressed size.
inline constexpr size_t lzma_alone_header_size = 13;

constexpr uint8_t lzma_properties_byte(const lzma_alone_settings& s) {
  return static_cast<uint8_t>((s.pb * 5 + s.lp) * 9 + s.lc);
}

// liblzma turned the settings down, or failed while encoding.
class lzma_encoder_error : public std::runtime_error {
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
// thrown as lzma_encoder_error, with a one-line message naming the settings.
std::vector<uint8_t> encode_lzma_alone(std::span<const uint8_t> data,
                                       const lzma_alone_settings& settings);
