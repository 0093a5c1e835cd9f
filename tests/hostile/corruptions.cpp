/*
 * Makes one reproducible damaged copy of a payload and works out beforehand what a boot of it may
 * do. make_corruption seeds a generator from (seed, index), draws a kind of damage, applies it to
 * the copy, then compares copy and original to get the expectation and the printed list of
 * changes. The helpers draw from that one generator by reference, so an added or moved draw
 * changes what an existing seed and index replay. No step alters the payload's length.
 */
#include "corruptions.h"

#include <cstdio>
#include <stdexcept>

#include "board.h"
#include "layout.h"

namespace hostile {
namespace {

constexpr uint32_t header_size = PAYLOAD_HEADER_SIZE;
constexpr uint32_t size_field = PAYLOAD_SIZE_OFFSET;  // low 32 bits of the uncompressed size
constexpr uint32_t coder_start_bytes = 5;             // read before the first bit
constexpr uint32_t kernel_area_limit = LAYOUT_KERNEL_ROOM;

// splitmix64: small, and the same sequence on every platform.
class Random {
 public:
  // The index enters as the odd number 2 * index + 1, so under one seed no two indices share a
  // starting state: index 0 mixes in 1, index 3 mixes in 7. The first output is discarded.
  Random(uint64_t seed, uint32_t index)
      : state_(seed * 0x9E3779B97F4A7C15u ^ (uint64_t{index} << 1 | 1)) {
    next();
  }
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  uint32_t below(uint64_t n) { return static_cast<uint32_t>(next() % n); }  // n > 0
  // Both ends are included, and lo must not exceed hi. The 64-bit parameters keep the span from
  // wrapping: a range of all 32-bit values divides by 2^32, not by 0.
  uint32_t between(uint64_t lo, uint64_t hi) {
    return static_cast<uint32_t>(lo + next() % (hi - lo + 1));
  }
  uint8_t byte() { return static_cast<uint8_t>(next()); }

 private:
  uint64_t state_;
};

void set_size(std::vector<uint8_t>& p, uint32_t size) {
  for (uint32_t i = 0; i < 4; ++i) p[size_field + i] = static_cast<uint8_t>(size >> (8 * i));
}

uint32_t size_of(std::span<const uint8_t> p) {
  return uint32_t{p[size_field]} | uint32_t{p[size_field + 1]} << 8 |
         uint32_t{p[size_field + 2]} << 16 | uint32_t{p[size_field + 3]} << 24;
}

// to is exclusive. The same bit drawn twice is restored, so a case can end with fewer changes than
// count, or none. The right side of ^= is evaluated first, so the bit number is drawn before the
// position.
void flip_bits(std::vector<uint8_t>& p, Random& r, uint32_t count, uint32_t from, uint32_t to) {
  for (uint32_t i = 0; i < count; ++i)
    p[r.between(from, to - 1)] ^= static_cast<uint8_t>(1u << r.below(8));
}

uint8_t overwrite_value(Random& r) {
  switch (r.below(3)) {
    case 0: return 0x00;
    case 1: return 0xFF;
    default: return r.byte();
  }
}

// Sizes around the kernel's, far above it, the bounds of the kernel area and past them.
uint32_t damaged_size(Random& r, uint32_t kernel_size) {
  // make_corruption insists on a kernel_size of at least 32, which keeps kernel_size - 16 from
  // wrapping. The result can equal the true size and leave the field as it was.
  switch (r.below(9)) {
    case 0: return r.below(2) ? 0 : 1;
    case 1:
    case 2: return r.between(1, kernel_size - 1);
    case 3: return r.between(kernel_size - 16, kernel_size + 16);
    case 4:
    case 5: return r.between(kernel_size + 1, 4ull * kernel_size);
    case 6: {
      // Picking the power of two first gives small and large sizes an equal share: bits = 16
      // yields 32768 to 65536, bits = 25 yields 16777216 to 33554432, cut to the limit.
      const uint32_t bits = r.between(16, 25);  // up to the limit's order
      return std::min<uint32_t>(kernel_area_limit,
                                r.between(uint64_t{1} << (bits - 1), uint64_t{1} << bits));
    }
    case 7: return kernel_area_limit;
    default: {
      // Above the limit, as a damaged flash may hold: the loader refuses them.
      static constexpr uint32_t beyond[] = {kernel_area_limit + 1, 0x80000000, 0xFFFFFFFF};
      return r.below(2) ? beyond[r.below(3)] : r.between(kernel_area_limit + 1, 0xFFFFFFFF);
    }
  }
}

void damage_properties(std::vector<uint8_t>& p, Random& r) {
  const uint8_t old = p[0];
  // Draws again until the value differs, so byte 0 is sure to change and expectation() answers
  // any_path. Each draw aims at the rejected or the accepted values with equal chance.
  do {
    p[0] = r.below(2) ? static_cast<uint8_t>(r.between(LZMA_PROPERTIES_LIMIT, 255))
                      : static_cast<uint8_t>(r.between(0, LZMA_PROPERTIES_LIMIT - 1));
  } while (p[0] == old);
}

void apply(Damage d, std::vector<uint8_t>& p, Random& r, uint32_t kernel_size) {
  const auto n = static_cast<uint32_t>(p.size());
  switch (d) {
    case Damage::bit_flips: flip_bits(p, r, r.between(1, 8), header_size, n); return;
    case Damage::byte_overwrites:
      for (uint32_t i = r.between(1, 8); i > 0; --i)
        p[r.between(header_size, n - 1)] = overwrite_value(r);
      return;
    case Damage::run_overwrite: {
      const uint32_t start = r.between(header_size, n - 1);
      const uint32_t end = std::min(n, start + r.between(1, 64));
      const bool noise = r.below(2);
      const uint8_t value = overwrite_value(r);
      for (uint32_t i = start; i < end; ++i) p[i] = noise ? r.byte() : value;
      return;
    }
    case Damage::coder_start:
      if (r.below(2)) {
        flip_bits(p, r, r.between(1, 3), header_size, header_size + coder_start_bytes);
      } else {
        for (uint32_t i = r.between(1, coder_start_bytes); i > 0; --i)
          p[r.between(header_size, header_size + coder_start_bytes - 1)] = overwrite_value(r);
      }
      return;
    case Damage::stream_tail:
      for (uint32_t i = r.between(1, 4); i > 0; --i) {
        // The 16 bytes that make_corruption requires after the header keep n - 16 from reaching
        // back into it.
        uint8_t& byte = p[r.between(n - 16, n - 1)];
        byte = r.below(2) ? static_cast<uint8_t>(byte ^ (1u << r.below(8))) : overwrite_value(r);
      }
      return;
    case Damage::properties: damage_properties(p, r); return;
    case Damage::declared_size: set_size(p, damaged_size(r, kernel_size)); return;
    case Damage::ignored_fields:
      if (r.below(3) != 0)
        for (uint32_t i = PAYLOAD_DICT_OFFSET; i < PAYLOAD_SIZE_OFFSET; ++i) p[i] = r.byte();
      // Drawn apart from the dictionary size, so one case in nine on average touches neither field
      // and boots the intact payload.
      if (r.below(3) != 0)
        p[PAYLOAD_SIZE_HIGH_OFFSET + r.below(4)] = static_cast<uint8_t>(r.between(1, 255));
      return;
    case Damage::header_and_data:
      if (r.below(2))
        damage_properties(p, r);
      else
        set_size(p, damaged_size(r, kernel_size));
      flip_bits(p, r, r.between(1, 4), header_size, n);
      return;
  }
}

// What follows from the bytes changed. The loader ignores the dictionary
// size, the size's high half and the first coder byte (shifted out before
// the first bit), so damage confined to those, or a smaller declared size,
// still starts the kernel's first declared bytes.
Expect expectation(std::span<const uint8_t> original, std::span<const uint8_t> damaged,
                   uint32_t kernel_size) {
  // Comes first because a bad properties byte ends the boot whatever the size says, and a valid
  // but different one changes how the stream decodes.
  if (damaged[0] != original[0]) return Expect::any_path;
  // A size the build never writes is refused before anything is decoded.
  if (size_of(damaged) == 0 || size_of(damaged) > kernel_area_limit) return Expect::data_error;
  // Starts past the first coder byte: damage to header_size alone can still give kernel_prefix,
  // damage to header_size + 1 gives any_path.
  for (size_t i = header_size + 1; i < damaged.size(); ++i)
    if (damaged[i] != original[i]) return Expect::any_path;
  return size_of(damaged) <= kernel_size ? Expect::kernel_prefix : Expect::any_path;
}

std::string changes(std::span<const uint8_t> original, std::span<const uint8_t> damaged) {
  std::string text;
  int listed = 0;
  for (size_t i = 0; i < damaged.size(); ++i) {
    if (damaged[i] == original[i]) continue;
    if (++listed > 12) return text + " ...";
    char item[40];
    std::snprintf(item, sizeof item, "%s[%zu] %02x->%02x", text.empty() ? "" : " ", i, original[i],
                  damaged[i]);
    text += item;
  }
  return text.empty() ? "no byte changed" : text;
}

}  // namespace

std::string_view damage_name(Damage damage) {
  switch (damage) {
    case Damage::bit_flips: return "bit flips";
    case Damage::byte_overwrites: return "byte overwrites";
    case Damage::run_overwrite: return "overwritten run";
    case Damage::coder_start: return "coder start bytes";
    case Damage::stream_tail: return "stream tail";
    case Damage::properties: return "properties byte";
    case Damage::declared_size: return "declared size";
    case Damage::ignored_fields: return "ignored header fields";
    case Damage::header_and_data: return "header + bit flips";
  }
  return "?";
}

Corruption make_corruption(std::span<const uint8_t> payload, uint32_t kernel_size, uint64_t seed,
                           uint32_t index) {
  if (payload.size() < header_size + 16 || kernel_size < 32)
    throw std::invalid_argument("the campaign needs a payload of some length");
  Random r(seed, index);
  // Weights: damage to the stream most, the header fields often enough to
  // cover their values.
  static constexpr Damage weighted[] = {
      Damage::bit_flips,       Damage::bit_flips,       Damage::bit_flips,
      Damage::byte_overwrites, Damage::byte_overwrites, Damage::run_overwrite,
      Damage::coder_start,     Damage::stream_tail,     Damage::properties,
      Damage::properties,      Damage::declared_size,   Damage::declared_size,
      Damage::ignored_fields,  Damage::header_and_data,
  };
  Corruption c;
  // Fourteen equally likely slots: bit flips fill three, so they get 3/14 of the cases. Reordering
  // or resizing the table gives old indices other damage.
  c.damage = weighted[r.below(std::size(weighted))];
  c.payload.assign(payload.begin(), payload.end());
  apply(c.damage, c.payload, r, kernel_size);
  // Must follow apply(). Both calls judge the bytes and not c.damage, so flips that cancel out
  // give kernel_prefix and "no byte changed".
  c.expect = expectation(payload, c.payload, kernel_size);
  c.what = changes(payload, c.payload);
  return c;
}

}  // namespace hostile
