// What a fuzz input means to every harness: an LZMA-alone stream as the
// image carries it (13-byte header, then the range-coded bytes), with the
// declared size capped so that each run stays short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "host_layout.h"
#include "liblzma_reference.h"
#include "payload_format.h"

// Output room of one run; a larger declared size decodes this much. Large
// enough for every length and distance the format has (273 bytes, and
// distances to the output's start), small enough to cost little per run.
constexpr uint32_t output_capacity = reference_capacity;
// Longest input a harness takes (libFuzzer's -max_len).
constexpr size_t input_capacity = 1u << 16;

struct FuzzInput {
  uint8_t properties_byte;
  LzmaProperties properties;
  uint32_t declared;    // the size field's low 32 bits, capped at output_capacity
  const uint8_t* data;  // the range-coded bytes
  size_t size;
};

// Nothing for inputs the boot sequence never hands to the decoder (shorter
// than the header, a properties byte of 225 or more) and for inputs longer
// than input_capacity.
inline std::optional<FuzzInput> read_fuzz_input(const uint8_t* data, size_t size) {
  if (size < PAYLOAD_HEADER_SIZE || size > input_capacity) return std::nullopt;
  FuzzInput in{};
  in.properties_byte = data[PAYLOAD_PROPERTIES_OFFSET];
  if (!split_properties(in.properties_byte, in.properties)) return std::nullopt;
  const uint8_t* s = data + PAYLOAD_SIZE_OFFSET;
  const uint32_t declared = s[0] | s[1] << 8 | s[2] << 16 | static_cast<uint32_t>(s[3]) << 24;
  in.declared = declared < output_capacity ? declared : output_capacity;
  in.data = data + PAYLOAD_HEADER_SIZE;
  in.size = size - PAYLOAD_HEADER_SIZE;
  return in;
}
