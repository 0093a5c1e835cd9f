// Deterministic inputs for round trips, the fuzz corpus and the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The generator behind every sample (xorshift32): small, and the same
// sequence on every platform. s must not be 0.
struct SampleRng {
  uint32_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

// Word-salad text with line ends.
std::vector<uint8_t> sample_text(size_t size, uint32_t seed = 1);
// Uniform random bytes: next to no matches.
std::vector<uint8_t> sample_random(size_t size, uint32_t seed = 1);
// Runs of one byte and of short patterns, many longer than the longest match.
std::vector<uint8_t> sample_runs(size_t size, uint32_t seed = 1);

struct BinarySample {
  std::vector<uint8_t> bytes;
  std::string source;  // where the bytes came from, for printing
};

// Kernel-like data: the prefix of the Malta kernel at build/kernels/
// malta-vmlinux (or $LOADER_SAMPLE_KERNEL) when it exists, topped up from
// the cross toolchain's MIPS libraries and then /usr/bin, in name order.
BinarySample sample_binary(size_t size);
