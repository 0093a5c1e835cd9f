// liblzma as the reference: LZMA-alone streams made with chosen properties,
// and liblzma's own decoder, for round trips and the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host_layout.h"

struct CompressSettings {
  LzmaProperties properties{3, 0, 2};
  uint32_t dict_size = 1u << 23;
  uint32_t preset = 6;
  // With the end marker (liblzma's LZMA-alone encoder, as the image build
  // uses it) or without (LZMA1EXT with the size known up front).
  bool end_marker = true;
};

// A whole LZMA-alone stream: the 13-byte header, with the real size in its
// size field, then the range-coded data. Throws std::runtime_error on failure.
std::vector<uint8_t> liblzma_compress(std::span<const uint8_t> data, const CompressSettings& s);

// liblzma's LZMA-alone decoder over a whole stream whose header carries the
// size. Throws std::runtime_error unless it yields exactly `size` bytes.
std::vector<uint8_t> liblzma_decompress(std::span<const uint8_t> stream, size_t size);

// The parts of an LZMA-alone stream the loader uses.
struct AloneStream {
  LzmaProperties properties;
  uint32_t declared;                 // low 32 bits of the size field
  std::span<const uint8_t> payload;  // the range-coded bytes after the header
};

// Splits a stream as the boot sequence reads it; throws std::runtime_error
// for a stream shorter than the header or a properties byte of 225 or more.
AloneStream split_alone_stream(std::span<const uint8_t> stream);
