// Streams written symbol by symbol with the test encoder, for what liblzma
// will not produce on demand: chosen reps, distances and lengths, short reps,
// end markers, the two errors of the symbol loop and every lc/lp/pb.
#include <gtest/gtest.h>

#include <string>

#include "exact_decode.h"
#include "lzma_test_encoder.h"
#include "sample_data.h"

namespace {

constexpr LzmaProperties usual{3, 0, 2};
constexpr long all = -1;  // declared: the expected size; written: all declared bytes
constexpr uint8_t fill = 0xA5;

std::vector<Symbol> operator+(std::vector<Symbol> a, const std::vector<Symbol>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Random literals, so that copies from different distances differ.
std::vector<Symbol> random_literals(size_t n, uint32_t seed = 9) {
  std::vector<Symbol> out;
  for (uint8_t b : sample_random(n, seed)) out.push_back(lit(b));
  return out;
}

struct StreamCase {
  std::string name;
  LzmaProperties properties;
  std::vector<Symbol> symbols;
  long declared;  // bytes declared, or all
  DecodeResult result;
  long written;  // bytes written, or all
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class HandMadeStream : public testing::TestWithParam<StreamCase> {};

TEST_P(HandMadeStream, DecodesAsWritten) {
  const StreamCase& c = GetParam();
  const EncodedStream stream = encode_symbols(c.properties, c.symbols);
  const auto declared =
      static_cast<uint32_t>(c.declared == all ? stream.expected.size() : c.declared);
  const DecodeRun run = decode_exact(stream.payload, c.properties, declared, fill);
  EXPECT_EQ(run.result, c.result);
  const long written = c.written == all ? static_cast<long>(declared) : c.written;
  ASSERT_LE(static_cast<size_t>(written), stream.expected.size());
  EXPECT_EQ(written_prefix(run.output, stream.expected, fill), written);
}

std::string case_name(const testing::TestParamInfo<StreamCase>& info) { return info.param.name; }

// clang-format off
const StreamCase symbol_cases[] = {
    {"short_rep_first", usual, {short_rep()}, 4, decode_data_error, 0},
    {"short_rep_after_first_byte", usual, {lit('A'), short_rep()}, all, decode_success, all},
    {"match_first", usual, {match(0, 2)}, 4, decode_data_error, 0},
    {"rep_match_first", usual, {rep(0, 2)}, 4, decode_data_error, 0},
    {"end_marker_first", usual, {end_marker()}, 8, decode_success, 0},
    {"end_marker_after_three_bytes", usual, {lit('a'), lit('b'), lit('c'), end_marker()}, 10, decode_success, 3},
    {"end_marker_past_declared_size_unread", usual, {lit('a'), lit('b'), lit('c'), end_marker()}, 3,
     decode_success, all},
    {"rep0_equal_to_nowPos", usual, distinct_literals(10) + std::vector{match(9, 5)}, all, decode_success, all},
    {"rep0_one_past_nowPos", usual, distinct_literals(10) + std::vector{match(10, 5), lit(1)}, 15,
     decode_data_error, 10},
    {"rep_match_at_rep3", usual, distinct_literals(40) + std::vector{match(38, 2), match(1, 2), match(2, 2), rep(3, 6)}, all,
     decode_success, all},
    {"match_cut_by_declared_size", usual, distinct_literals(20) + std::vector{match(4, 10), lit(1), lit(2)}, 23,
     decode_success, all},
    {"rep_match_cut_by_declared_size", usual, distinct_literals(20) + std::vector{match(4, 3), rep(0, 273)}, 100,
     decode_success, all},
    {"rep0_1_with_longest_length", usual, {lit('x'), match(0, 273)}, all, decode_success, all},
    {"overlapping_copy", usual, distinct_literals(3) + std::vector{match(2, 200)}, all, decode_success, all},
    {"matched_literals_agree_and_differ", usual,
     distinct_literals(8) + std::vector{match(7, 8), lit(0x35), lit(0x35 + 37), lit(0xFF), lit(0x00), short_rep(),
                                        lit(0x5A), rep(1, 4), lit(0x80), lit(0x7F)},
     all, decode_success, all},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Symbols, HandMadeStream, testing::ValuesIn(symbol_cases), case_name);

// Distances across slot bounds: 3 is slot 3 (no more bits), 4 slot 4 (one
// SpecPos bit), 127 slot 13 (last SpecPos slot), 128 slot 14 (first with
// direct bits); each at the four slot rows (lengths 2, 3, 4, 5+).
std::vector<StreamCase> distance_cases() {
  std::vector<StreamCase> out;
  for (uint32_t d : {0u,  1u,   2u,   3u,   4u,   5u,   7u,   8u,    63u,   64u,  95u,
                     96u, 127u, 128u, 191u, 192u, 255u, 256u, 4095u, 4096u, 5000u}) {
    std::vector<Symbol> s = random_literals(6000);
    for (uint32_t length : {2u, 3u, 4u, 5u, 40u}) {
      s.push_back(match(d, length));
      s.push_back(lit(0x3C));
    }
    out.push_back({"distance_" + std::to_string(d), usual, s, all, decode_success, all});
  }
  // Long distances: direct bits up to 2^20, over a period-300 history.
  std::vector<Symbol> s = random_literals(300);
  while (s.size() < 300 + 4000) s.push_back(match(299, 273));
  for (uint32_t d : {(1u << 20) - 1, 1u << 20, 777777u, 300000u}) s.push_back(match(d, 9));
  out.push_back({"distance_long", usual, s, all, decode_success, all});
  return out;
}
INSTANTIATE_TEST_SUITE_P(Distances, HandMadeStream, testing::ValuesIn(distance_cases()), case_name);

// Lengths across the coder's bounds (len 7/8: low to mid tree, 15/16: mid to
// high tree, 271: the longest), for matches and rep matches, at several
// posStates.
std::vector<StreamCase> length_cases() {
  std::vector<StreamCase> out;
  for (uint32_t length : {2u, 3u, 9u, 10u, 17u, 18u, 100u, 272u, 273u}) {
    std::vector<Symbol> s = random_literals(64);
    for (int i = 0; i < 5; ++i) {
      s.push_back(match(13 + i, length));
      s.push_back(lit(static_cast<uint8_t>(i)));
      s.push_back(rep(i % 4, length));
    }
    out.push_back({"length_" + std::to_string(length), {3, 0, 4}, s, all, decode_success, all});
  }
  return out;
}
INSTANTIATE_TEST_SUITE_P(Lengths, HandMadeStream, testing::ValuesIn(length_cases()), case_name);

// Every kind of symbol under properties at their bounds, including the lc
// and lp liblzma refuses (lc + lp > 4).
std::vector<StreamCase> property_cases() {
  std::vector<StreamCase> out;
  const LzmaProperties props[] = {{0, 0, 0}, {8, 0, 0}, {0, 4, 0}, {0, 0, 4}, {4, 4, 4},
                                  {8, 4, 4}, {5, 3, 1}, {1, 2, 2}, {7, 1, 3}};
  uint32_t seed = 1;
  for (const LzmaProperties& p : props) {
    out.push_back(
        {"lc" + std::to_string(p.lc) + "_lp" + std::to_string(p.lp) + "_pb" + std::to_string(p.pb),
         p, random_symbols(seed++, 3000), all, decode_success, all});
  }
  return out;
}
INSTANTIATE_TEST_SUITE_P(Properties, HandMadeStream, testing::ValuesIn(property_cases()),
                         case_name);

// After matches at distances 3, 5, 9 and 17 the reps are (18, 10, 6, 4); each
// kind of rep match then moves them as the rotation rules say.
struct RotationCase {
  unsigned index;
  std::array<uint32_t, 4> reps;
};

class RepRotation : public testing::TestWithParam<RotationCase> {};

TEST_P(RepRotation, MovesTheChosenDistanceToTheFront) {
  const auto& [index, reps] = GetParam();
  std::vector<Symbol> s = random_literals(40);
  for (uint32_t d : {3u, 5u, 9u, 17u}) s.push_back(match(d, 2));
  EXPECT_EQ(encode_symbols(usual, s).reps, (std::array<uint32_t, 4>{18, 10, 6, 4}));
  s.push_back(rep(index, 3));
  EXPECT_EQ(encode_symbols(usual, s).reps, reps);
  // A copy from every rep makes the decoder's order show in its output.
  for (unsigned i : {3u, 2u, 1u, 0u}) {
    s.push_back(lit(static_cast<uint8_t>(0xE0 + i)));
    s.push_back(rep(i, 2));
  }
  const EncodedStream stream = encode_symbols(usual, s);
  const DecodeRun run =
      decode_exact(stream.payload, usual, static_cast<uint32_t>(stream.expected.size()));
  EXPECT_EQ(run.result, decode_success);
  EXPECT_TRUE(run.output == stream.expected);
}

INSTANTIATE_TEST_SUITE_P(Reps, RepRotation,
                         testing::Values(RotationCase{1, {10, 18, 6, 4}},
                                         RotationCase{2, {6, 18, 10, 4}},
                                         RotationCase{3, {4, 18, 10, 6}},
                                         RotationCase{0, {18, 10, 6, 4}}));

}  // namespace
