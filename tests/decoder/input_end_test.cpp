// The input end: running out at the start, at any normalize and at the end
// test, each a data error with the bytes written so far kept.
#include <gtest/gtest.h>

#include <string>

#include "exact_decode.h"
#include "liblzma_codec.h"
#include "lzma_test_encoder.h"
#include "sample_data.h"

namespace {

constexpr LzmaProperties usual{3, 0, 2};
constexpr uint8_t fill = 0xA5;

// Fewer than the five bytes that start the range decoder.
TEST(InputEnd, FewerThanFiveBytesFailAtTheStart) {
  const uint8_t bytes[4] = {0, 0, 0, 0};
  for (size_t size = 0; size <= 4; ++size) {
    const DecodeRun run = decode_exact({bytes, size}, usual, 16, fill);
    EXPECT_EQ(run.result, decode_data_error) << size << " bytes";
    EXPECT_EQ(written_prefix(run.output, {}, fill), 0) << size << " bytes";
  }
}

// Declared size 0: no pass of the loop, and the five start bytes are all it
// reads (the input buffer holds exactly five).
TEST(InputEnd, DeclaredSizeZeroReadsJustTheFiveStartBytes) {
  for (uint8_t first : {0x00, 0xFF}) {
    const uint8_t bytes[5] = {first, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(decode_exact(bytes, usual, 0).result, decode_success);
  }
}

// A stream cut at every length: every cut that leaves out a byte the decoder
// needs fails, having written a prefix of the output that grows with the cut.
class CutStream
    : public testing::TestWithParam<std::tuple<std::string, std::vector<uint8_t>,
                                               std::vector<uint8_t>, LzmaProperties, uint32_t>> {};

TEST_P(CutStream, FailsAtEveryCutAndKeepsWhatItWrote) {
  const auto& [name, payload, expected, properties, final_range] = GetParam();
  const auto declared = static_cast<uint32_t>(expected.size());
  // The decoder takes the last byte only to normalize after the last bit.
  const size_t needed = final_range < (1u << 24) ? payload.size() - 1 : payload.size();
  long last_written = 0;
  for (size_t cut = 0; cut <= payload.size(); ++cut) {
    const DecodeRun run = decode_exact({payload.data(), cut}, properties, declared, fill);
    const long written = written_prefix(run.output, expected, fill);
    if (cut < needed) {
      ASSERT_EQ(run.result, decode_data_error) << "cut at " << cut;
      ASSERT_GE(written, last_written) << "cut at " << cut;
      last_written = written;
    } else {
      ASSERT_EQ(run.result, decode_success) << "cut at " << cut;
      ASSERT_EQ(written, static_cast<long>(declared)) << "cut at " << cut;
    }
  }
  EXPECT_GT(last_written, static_cast<long>(declared) / 2);
}

std::vector<
    std::tuple<std::string, std::vector<uint8_t>, std::vector<uint8_t>, LzmaProperties, uint32_t>>
cut_cases() {
  std::vector<
      std::tuple<std::string, std::vector<uint8_t>, std::vector<uint8_t>, LzmaProperties, uint32_t>>
      out;
  for (uint32_t seed : {1u, 2u}) {
    const EncodedStream s = encode_symbols(usual, random_symbols(seed, 150));
    out.emplace_back("hand_made_" + std::to_string(seed), s.payload, s.expected, usual,
                     s.final_range);
  }
  // liblzma's stream without end marker ends as the test encoder's does:
  // whether the last byte is needed is seen from decoding without it.
  const std::vector<uint8_t> text = sample_text(3000);
  CompressSettings settings;
  settings.end_marker = false;
  const std::vector<uint8_t> stream = liblzma_compress(text, settings);
  const AloneStream parts = split_alone_stream(stream);
  const std::vector<uint8_t> payload(parts.payload.begin(), parts.payload.end());
  const bool last_needed =
      decode_exact({payload.data(), payload.size() - 1}, usual, 3000).result != decode_success;
  out.emplace_back("liblzma_text", payload, text, usual, last_needed ? 1u << 24 : 0);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Streams, CutStream, testing::ValuesIn(cut_cases()),
                         [](const auto& info) { return std::get<0>(info.param); });

// The input ends at a bit of each kind whose normalize needs a byte: data
// error there, with exactly the symbols before that bit written.
class RunOutAt : public testing::TestWithParam<BitKind> {};

TEST_P(RunOutAt, EveryKindOfBitFailsThereAndKeepsTheSymbolsBefore) {
  const BitKind kind = GetParam();
  // Every kind of symbol, with distances past the first direct slot.
  static const EncodedStream stream = encode_symbols(usual, random_symbols(7, 4000));
  int tried = 0;
  for (const BitEvent& bit : stream.bits) {
    if (bit.kind != kind || !bit.takes_byte) continue;
    const DecodeRun run = decode_exact({stream.payload.data(), bit.input_used - 1}, usual,
                                       static_cast<uint32_t>(stream.expected.size()), fill);
    EXPECT_EQ(run.result, decode_data_error) << "input of " << bit.input_used - 1 << " bytes";
    EXPECT_EQ(written_prefix(run.output, stream.expected, fill), bit.written)
        << "input of " << bit.input_used - 1 << " bytes";
    if (++tried == 3) break;
  }
  EXPECT_EQ(tried, 3) << "the stream has too few " << bit_kind_name(kind)
                      << " bits that take a byte";
}

INSTANTIATE_TEST_SUITE_P(Kinds, RunOutAt,
                         testing::Values(BitKind::is_match, BitKind::is_rep, BitKind::is_rep_g0,
                                         BitKind::is_rep_g1, BitKind::is_rep_g2,
                                         BitKind::is_rep0_long, BitKind::literal,
                                         BitKind::matched_literal, BitKind::len_choice,
                                         BitKind::len_choice2, BitKind::len_low, BitKind::len_mid,
                                         BitKind::len_high, BitKind::pos_slot, BitKind::spec_pos,
                                         BitKind::align, BitKind::direct),
                         [](const auto& info) { return std::string(bit_kind_name(info.param)); });

// When the input is used up exactly as the last symbol is decoded, the end
// test decides on range alone.
struct EndCase {
  const char* name;
  bool range_below_top;  // the decoder's range after the last symbol
  size_t dropped;        // bytes left off the payload's end
  DecodeResult result;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndTest : public testing::TestWithParam<EndCase> {};

// The first stream of n literals whose final range is (or is not) below 2^24.
EncodedStream literal_stream(bool range_below_top) {
  for (uint32_t n = 1;; ++n) {
    EncodedStream s = encode_symbols(usual, distinct_literals(n));
    if ((s.final_range < (1u << 24)) == range_below_top) return s;
  }
}

TEST_P(EndTest, DecidesOnRangeWhenTheInputIsUsedUp) {
  const EndCase& c = GetParam();
  const EncodedStream s = literal_stream(c.range_below_top);
  const DecodeRun run = decode_exact({s.payload.data(), s.payload.size() - c.dropped}, usual,
                                     static_cast<uint32_t>(s.expected.size()), fill);
  EXPECT_EQ(run.result, c.result);
  // Where the end test alone fails, every byte has been written.
  if (c.dropped == (c.range_below_top ? 1u : 0u)) {
    EXPECT_TRUE(run.output == s.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, EndTest,
    testing::Values(EndCase{"range_at_top_all_bytes_used", false, 0, decode_success},
                    EndCase{"range_at_top_one_byte_short", false, 1, decode_data_error},
                    EndCase{"range_below_top_one_byte_left", true, 0, decode_success},
                    EndCase{"range_below_top_all_bytes_used", true, 1, decode_data_error},
                    EndCase{"range_below_top_one_byte_short", true, 2, decode_data_error}),
    [](const auto& info) { return info.param.name; });

}  // namespace
