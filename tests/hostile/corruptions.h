// Seeded damage to a payload that keeps its length, so one linked image
// serves every case. A case is fixed by (seed, index): the same pair gives
// the same bytes on every run, which is how a failure is replayed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "damaged_boot.h"

namespace hostile {

enum class Damage {
  bit_flips,        // 1..8 bits anywhere in the range-coded data
  byte_overwrites,  // 1..8 bytes of the data set to 00, FF or a random value
  run_overwrite,    // a run of up to 64 data bytes set to one value or noise
  coder_start,      // the five bytes that start the range decoder
  stream_tail,      // the last 16 bytes
  properties,       // the properties byte, valid or not
  declared_size,    // the size field, 0 to the kernel-area limit and above it
  ignored_fields,   // dictionary size and the size's high half: no effect
  header_and_data,  // properties or size together with bit flips
};
inline constexpr Damage all_damages[] = {
    Damage::bit_flips,     Damage::byte_overwrites, Damage::run_overwrite,
    Damage::coder_start,   Damage::stream_tail,     Damage::properties,
    Damage::declared_size, Damage::ignored_fields,  Damage::header_and_data,
};
std::string_view damage_name(Damage damage);

struct Corruption {
  Damage damage;
  std::vector<uint8_t> payload;
  Expect expect;
  std::string what;  // the changes, for a failure line
};

// payload: the intact stream; kernel_size: the length it decodes to.
Corruption make_corruption(std::span<const uint8_t> payload, uint32_t kernel_size, uint64_t seed,
                           uint32_t index);

}  // namespace hostile
