// Round trips against liblzma's encoder: byte-exact output and success on
// varied data, sizes and properties, with and without the end marker.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "exact_decode.h"
#include "liblzma_codec.h"
#include "sample_data.h"

namespace {

// Wrappers that give each generator the same one-argument shape, so that a plain function pointer
// fits DataCase::make. The binary sample comes back inside a struct, of which just the bytes are
// wanted.
std::vector<uint8_t> binary(size_t size) { return sample_binary(size).bytes; }
std::vector<uint8_t> text(size_t size) { return sample_text(size); }
std::vector<uint8_t> random_bytes(size_t size) { return sample_random(size); }
std::vector<uint8_t> runs(size_t size) { return sample_runs(size); }

// Some of everything, for the properties sweep.
std::vector<uint8_t> mix(size_t size) {
  // The runs fill whatever the first two parts leave, so rounding in the divisions loses no bytes:
  // 24576 gives 12288 of binary, 6144 of text and 6144 of runs.
  std::vector<uint8_t> out = sample_binary(size / 2).bytes;
  const auto t = sample_text(size / 4);
  const auto r = sample_runs(size - out.size() - t.size());
  out.insert(out.end(), t.begin(), t.end());
  out.insert(out.end(), r.begin(), r.end());
  return out;
}

// Returns void because ASSERT_EQ needs it; a failed assertion leaves this helper, not the calling
// test.
void expect_round_trip(const std::vector<uint8_t>& data, const CompressSettings& settings) {
  const std::vector<uint8_t> stream = liblzma_compress(data, settings);
  const AloneStream parts = split_alone_stream(stream);
  // Must hold with an end marker too, since the declared size sets how large the output area is.
  // It also keeps the mismatch search below within data.
  ASSERT_EQ(parts.declared, data.size());
  const DecodeRun run = decode_exact(parts.payload, parts.properties, parts.declared);
  EXPECT_EQ(run.result, decode_success);
  // Comparing inside EXPECT_TRUE keeps a failure from printing whole buffers, which reach 3 MiB
  // here; the first differing offset is reported instead.
  EXPECT_TRUE(run.output == data)
      << "first difference at byte "
      << std::mismatch(run.output.begin(), run.output.end(), data.begin()).first -
             run.output.begin();
}

struct DataCase {
  const char* name;
  // Called in the test body, so the parameters hold a generator and a size rather than megabytes
  // of data.
  std::function<std::vector<uint8_t>(size_t)> make;
  size_t size;
};

class RoundTrip : public testing::TestWithParam<std::tuple<DataCase, bool>> {};

TEST_P(RoundTrip, DecodesWhatLiblzmaEncoded) {
  const auto& [data, end_marker] = GetParam();
  CompressSettings settings;
  settings.properties = {1, 2, 2};  // the target payload's
  // 2 MiB, so binary_3M outgrows the encoder's dictionary while the other cases fit in it.
  settings.dict_size = 1u << 21;
  settings.end_marker = end_marker;
  expect_round_trip(data.make(data.size), settings);
}

const DataCase data_cases[] = {
    {"binary_0", binary, 0},
    {"binary_1", binary, 1},
    {"binary_7", binary, 7},
    {"binary_4k", binary, 4096},
    {"binary_3M", binary, 3 << 20},
    {"text_1", text, 1},
    {"text_100", text, 100},
    {"text_256k", text, 256 << 10},
    {"random_5", random_bytes, 5},
    {"random_64k", random_bytes, 64 << 10},
    {"random_1M", random_bytes, 1 << 20},
    {"runs_300", runs, 300},
    {"runs_2M", runs, 2 << 20},
};

// Each of the 13 data cases runs without and with the end marker, 26 tests in all.
INSTANTIATE_TEST_SUITE_P(Data, RoundTrip,
                         testing::Combine(testing::ValuesIn(data_cases), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_end_marker" : "_sized");
                         });

// Every lc/lp/pb that liblzma accepts: lc + lp <= 4, pb 0..4.
class Properties : public testing::TestWithParam<std::tuple<LzmaProperties, bool>> {};

TEST_P(Properties, DecodeWhatLiblzmaEncoded) {
  const auto& [properties, end_marker] = GetParam();
  // Built once and shared by all parameter sets; at 24 KiB it fits whole in the 64 KiB dictionary
  // set below.
  static const std::vector<uint8_t> data = mix(24 << 10);
  CompressSettings settings;
  settings.properties = properties;
  settings.dict_size = 1u << 16;
  settings.end_marker = end_marker;
  expect_round_trip(data, settings);
}

std::vector<LzmaProperties> liblzma_properties() {
  std::vector<LzmaProperties> all;
  // The bound leaves 5+4+3+2+1 = 15 lc/lp pairs, times 5 values of pb: 75 property sets, each run
  // twice.
  for (uint32_t lc = 0; lc <= 4; ++lc)
    for (uint32_t lp = 0; lc + lp <= 4; ++lp)
      for (uint32_t pb = 0; pb <= 4; ++pb) all.push_back({lc, lp, pb});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Corners, Properties,
                         testing::Combine(testing::ValuesIn(liblzma_properties()), testing::Bool()),
                         [](const auto& info) {
                           const LzmaProperties& p = std::get<0>(info.param);
                           return "lc" + std::to_string(p.lc) + "_lp" + std::to_string(p.lp) +
                                  "_pb" + std::to_string(p.pb) +
                                  (std::get<1>(info.param) ? "_end_marker" : "_sized");
                         });

class EndMarker : public testing::Test {
 protected:
  // Members are initialised in declaration order, and each of these three is made from the one
  // before, so the order must stay.
  const std::vector<uint8_t> data = sample_text(5000);
  // These tests rely on the default settings writing an end marker; without it the larger declared
  // size would end in a data error.
  const std::vector<uint8_t> stream = liblzma_compress(data, CompressSettings{});
  const AloneStream parts = split_alone_stream(stream);
};

// The marker ends the loop before the declared size; nothing after it is written.
TEST_F(EndMarker, StopsShortOfALargerDeclaredSize) {
  // 5300 bytes are declared for 5000 of data, so the last 300 must still hold 0x5A for
  // written_prefix to return 5000 and not -1.
  const DecodeRun run = decode_exact(parts.payload, parts.properties, parts.declared + 300, 0x5A);
  EXPECT_EQ(run.result, decode_success);
  EXPECT_EQ(written_prefix(run.output, data, 0x5A), static_cast<long>(data.size()));
}

// Bytes after the stream's end are left unread and are no error.
TEST_F(EndMarker, IgnoresTrailingBytes) {
  std::vector<uint8_t> longer(parts.payload.begin(), parts.payload.end());
  longer.insert(longer.end(), 100, 0xEE);
  const DecodeRun run = decode_exact(longer, parts.properties, parts.declared);
  EXPECT_EQ(run.result, decode_success);
  EXPECT_TRUE(run.output == data);
}

// The first range-coded byte is shifted out unexamined.
TEST_F(EndMarker, IgnoresTheFirstByteValue) {
  std::vector<uint8_t> changed(parts.payload.begin(), parts.payload.end());
  // Makes sure 0xC3 really changes the byte. Five bytes are shifted into a 32-bit code at the
  // start, so the first one drops out.
  ASSERT_EQ(changed[0], 0);
  changed[0] = 0xC3;
  const DecodeRun run = decode_exact(changed, parts.properties, parts.declared);
  EXPECT_EQ(run.result, decode_success);
  EXPECT_TRUE(run.output == data);
}

}  // namespace
