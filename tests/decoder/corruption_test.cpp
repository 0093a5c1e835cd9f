// Damaged streams, from a seed: flipped bits, overwritten bytes and runs,
// noise after a cut, other properties and declared sizes. Whatever the
// damage, the decoder ends with success or data error, reads nothing past
// the input end and writes nothing past the declared size (the sanitized
// build and the board's write guard watch that), and the board's build
// gives what the host build gives.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "exact_decode.h"
#include "liblzma_codec.h"
#include "lzma_test_encoder.h"
#include "sample_data.h"

namespace {

struct IntactStream {
  std::string name;
  std::vector<uint8_t> payload;
  LzmaProperties properties;
  uint32_t declared;
};

const std::vector<IntactStream>& intact_streams() {
  static const std::vector<IntactStream> streams = [] {
    std::vector<IntactStream> out;
    const EncodedStream hand_made = encode_symbols({3, 0, 2}, random_symbols(3, 400));
    out.push_back({"hand_made",
                   hand_made.payload,
                   {3, 0, 2},
                   static_cast<uint32_t>(hand_made.expected.size())});
    CompressSettings settings;
    settings.properties = {1, 2, 2};
    const std::vector<uint8_t> data = sample_binary(6000).bytes;
    const std::vector<uint8_t> stream = liblzma_compress(data, settings);
    const AloneStream parts = split_alone_stream(stream);
    out.push_back({"liblzma_binary",
                   {parts.payload.begin(), parts.payload.end()},
                   parts.properties,
                   parts.declared});
    return out;
  }();
  return streams;
}

// One damaged copy of a stream, fixed by the seed.
struct Damaged {
  std::vector<uint8_t> payload;
  LzmaProperties properties;
  uint32_t declared;
  std::string what;
};

Damaged damage(const IntactStream& s, uint32_t seed) {
  std::mt19937 random(seed);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  Damaged d{s.payload, s.properties, s.declared, ""};
  const uint32_t size = static_cast<uint32_t>(d.payload.size());
  switch (seed % 6) {
    case 0:
      for (uint32_t i = 1 + below(8); i-- > 0;)
        d.payload[below(size)] ^= static_cast<uint8_t>(1u << below(8));
      d.what = "bit flips";
      break;
    case 1:
      for (uint32_t i = 1 + below(8); i-- > 0;)
        d.payload[below(size)] = static_cast<uint8_t>(random());
      d.what = "byte overwrites";
      break;
    case 2: {
      const uint32_t at = below(size), n = std::min(size - at, 1 + below(64));
      const uint8_t value = static_cast<uint8_t>(below(2) ? 0xFF : random());
      std::fill_n(d.payload.begin() + at, n, value);
      d.what = "run overwrite";
      break;
    }
    case 3:
      d.payload.resize(below(size));
      for (uint32_t i = below(200); i-- > 0;) d.payload.push_back(static_cast<uint8_t>(random()));
      d.what = "cut, then noise";
      break;
    case 4:
      d.properties = {below(9), below(5), below(5)};
      d.what = "other properties";
      break;
    case 5:
      d.declared = below(2) ? below(s.declared) : s.declared + below(100000);
      d.payload[below(size)] ^= 0x10;
      d.what = "other declared size and a bit flip";
      break;
  }
  return d;
}

class Corrupted : public testing::TestWithParam<size_t> {};

TEST_P(Corrupted, EndsCleanlyWhateverTheDamage) {
  const IntactStream& s = intact_streams()[GetParam()];
  int successes = 0, errors = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const Damaged d = damage(s, seed);
    const DecodeRun run = decode_exact(d.payload, d.properties, d.declared);
    ASSERT_FALSE(testing::Test::HasFailure()) << s.name << " seed " << seed << ": " << d.what;
    ++(run.result == decode_success ? successes : errors);
  }
  // Damage mostly shows: the sweep reaches the error exits, not only success.
  EXPECT_GT(errors, 100) << successes << " successes";
}

INSTANTIATE_TEST_SUITE_P(Streams, Corrupted, testing::Values(0, 1),
                         [](const auto& info) { return intact_streams()[info.param].name; });

}  // namespace
