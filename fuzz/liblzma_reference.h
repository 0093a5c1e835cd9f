// liblzma's decoding of a fuzz input, set up to write the bytes the loader's
// decoder must write. Where the two decoders' rules differ, the reference
// is bent towards the loader's; what cannot be bent gives no reference.
//
//   first range byte   The loader never looks at it; liblzma refuses a
//                      stream whose first byte is not 0. liblzma gets 0.
//   dictionary size    The loader ignores the header's value and accepts any
//                      distance that stays inside the output. liblzma gets a
//                      dictionary of reference_capacity bytes, at least the
//                      declared size, so it holds every byte written and
//                      refuses exactly the distances that reach before the
//                      output's start.
//   declared size      The loader stops after the declared size, cutting a
//                      match there, and takes an end marker before it. liblzma
//                      is told the size is unknown (so an end marker anywhere
//                      ends the stream with the bytes before it) and is given
//                      room for the declared size only (so it stops, and cuts
//                      a match, at the same byte).
//   lc + lp above 4    liblzma supports at most 4; no reference.
//
// The end checks differ too (liblzma also wants code 0 at the end, the
// loader only the last byte needed), but they decide nothing about which
// bytes are written, so the reference's result is not compared.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Largest declared size the reference can follow.
constexpr uint32_t reference_capacity = 1u << 16;

class LiblzmaReference {
 public:
  LiblzmaReference();
  ~LiblzmaReference();
  LiblzmaReference(const LiblzmaReference&) = delete;
  LiblzmaReference& operator=(const LiblzmaReference&) = delete;

  // Decodes size range-coded bytes (the stream after its 13-byte header)
  // with the given properties byte into out[0 .. declared), declared at most
  // reference_capacity. Gives the number of bytes liblzma wrote before it
  // stopped, for whatever reason; nothing when it cannot decode these
  // properties at all. One stream is kept and reused, so the call allocates
  // nothing once the first has run.
  std::optional<uint32_t> decode(uint8_t properties, const uint8_t* data, size_t size, uint8_t* out,
                                 uint32_t declared);

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
  std::vector<uint8_t> input_;
};
