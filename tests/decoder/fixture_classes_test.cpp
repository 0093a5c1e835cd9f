// The classes of LZMA-alone file the loader can meet, each made with the test
// encoder and taken apart as the boot sequence does (properties byte, then
// the low 32 bits of the size field as the declared size), with the outcome
// and the number of bytes written that our rules give it. A properties byte
// the boot sequence refuses never reaches the decoder: the board tests boot
// those.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "exact_decode.h"
#include "liblzma_codec.h"
#include "lzma_test_encoder.h"

namespace {

constexpr LzmaProperties target{1, 2, 2};  // the target payload's
constexpr uint8_t fill = 0xA5;

enum class Outcome { success, data_error };

std::ostream& operator<<(std::ostream& os, Outcome o) {
  switch (o) {
    case Outcome::success: return os << "success";
    case Outcome::data_error: return os << "data error";
  }
  return os;
}

std::vector<Symbol> operator+(std::vector<Symbol> a, const std::vector<Symbol>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The stream most classes are cut from: 74 bytes, every kind of symbol.
//   bytes 0..19 literals, 20 a short rep, 21 a literal, 22..61 a match,
//   62 a literal, 63..72 a rep match, 73 a literal
const std::vector<Symbol> body =
    distinct_literals(20) +
    std::vector{short_rep(), lit(0x11), match(9, 40), lit(0x22), rep(1, 10), lit(0x33)};
constexpr uint32_t body_size = 74;
constexpr uint32_t short_rep_at = 20;
constexpr uint32_t match_at = 22;
constexpr uint32_t rep_at = 63;

std::vector<uint8_t> le_bytes(uint64_t value, int count) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

// A whole file: properties byte, dictionary size, 8-byte size, range-coded data.
std::vector<uint8_t> alone_file(uint8_t properties_byte, uint64_t size_field,
                                std::span<const uint8_t> payload, uint32_t dict_size = 1u << 21) {
  std::vector<uint8_t> file{properties_byte};
  for (const auto& part : {le_bytes(dict_size, 4), le_bytes(size_field, 8)})
    file.insert(file.end(), part.begin(), part.end());
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

uint8_t properties_byte(LzmaProperties p) {
  return static_cast<uint8_t>(LZMA_PROPERTIES_BYTE(p.lc, p.lp, p.pb));
}

struct FixtureClass {
  std::string name;
  std::vector<uint8_t> file;
  std::vector<uint8_t> data;  // the bytes the encoder's symbols stand for
  Outcome result;
  uint32_t written;      // bytes written: a prefix of data
  bool more_may_follow;  // after them, bytes decoded from what is not data
};

void PrintTo(const FixtureClass& c, std::ostream* os) { *os << c.name; }

std::vector<FixtureClass> fixture_classes() {
  const EncodedStream sized = encode_symbols(target, body);
  const EncodedStream marked = encode_symbols(target, body + std::vector{end_marker()});
  const uint8_t props = properties_byte(target);
  auto file = [&](const EncodedStream& s, uint64_t size_field) {
    return alone_file(props, size_field, s.payload);
  };
  auto with_trailing_bytes = [](std::vector<uint8_t> f) {
    f.insert(f.end(), 16, 0xEE);
    return f;
  };
  auto first = [&](Symbol op) {
    return alone_file(props, 8, encode_symbols(target, std::vector{op, lit('a')}).payload);
  };

  std::vector<FixtureClass> out = {
      // The size known, the stream ending there or carrying an end marker
      // after it that the decoder never reaches.
      {"known_size_without_end_marker", file(sized, body_size), sized.expected, Outcome::success,
       body_size, false},
      {"known_size_with_end_marker", file(marked, body_size), marked.expected, Outcome::success,
       body_size, false},
      // Declared larger than the data: the end marker stops it short; without
      // one the decoder reads on into the encoder's few flush bytes, which
      // cannot stand for 10,000 more, until the input runs out.
      {"declared_larger_with_end_marker", file(marked, body_size + 10000), marked.expected,
       Outcome::success, body_size, false},
      {"declared_larger_without_end_marker", file(sized, body_size + 10000), sized.expected,
       Outcome::data_error, body_size, true},
      // Declared smaller than the data: cut at the declared size, wherever
      // that falls, the rest of the stream unread.
      {"declared_smaller_cut_in_a_literal", file(sized, 10), sized.expected, Outcome::success, 10,
       false},
      {"declared_smaller_cut_at_a_short_rep", file(sized, short_rep_at + 1), sized.expected,
       Outcome::success, short_rep_at + 1, false},
      {"declared_smaller_cut_mid_match", file(sized, match_at + 17), sized.expected,
       Outcome::success, match_at + 17, false},
      {"declared_smaller_cut_mid_rep_match", file(sized, rep_at + 5), sized.expected,
       Outcome::success, rep_at + 5, false},
      {"declared_zero", file(sized, 0), sized.expected, Outcome::success, 0, false},
      // Header fields the decoder does not use, and bytes after the stream.
      {"size_field_high_word_ignored", file(sized, (uint64_t{1} << 32) | body_size), sized.expected,
       Outcome::success, body_size, false},
      {"dictionary_smaller_than_a_distance", alone_file(props, body_size, sized.payload, 1),
       sized.expected, Outcome::success, body_size, false},
      {"trailing_bytes_after_the_stream", with_trailing_bytes(file(sized, body_size)),
       sized.expected, Outcome::success, body_size, false},
      // Too little data to start the range decoder, whatever the size.
      {"header_only", alone_file(props, body_size, {}), {}, Outcome::data_error, 0, false},
      {"header_only_declared_zero", alone_file(props, 0, {}), {}, Outcome::data_error, 0, false},
      // The first symbol: only a literal or the end marker can open a stream.
      {"first_match", first(match(0, 2)), {}, Outcome::data_error, 0, false},
      {"first_rep_match", first(rep(0, 2)), {}, Outcome::data_error, 0, false},
      {"first_short_rep", first(short_rep()), {}, Outcome::data_error, 0, false},
      {"first_end_marker",
       alone_file(props, 8, encode_symbols(target, std::vector{end_marker()}).payload),
       {},
       Outcome::success,
       0,
       false},
  };
  for (size_t n = 1; n <= 4; ++n) {
    out.push_back({"header_plus_" + std::to_string(n) + "_bytes",
                   alone_file(props, body_size, {sized.payload.data(), n}),
                   {},
                   Outcome::data_error,
                   0,
                   false});
  }
  return out;
}

class FixtureClasses : public testing::TestWithParam<FixtureClass> {};

TEST_P(FixtureClasses, DecodeAsOurRulesSay) {
  const FixtureClass& c = GetParam();
  ASSERT_GE(c.file.size(), PAYLOAD_HEADER_SIZE);
  LzmaProperties properties;
  ASSERT_TRUE(split_properties(c.file[0], properties));
  const AloneStream parts = split_alone_stream(c.file);
  const DecodeRun run = decode_exact(parts.payload, properties, parts.declared, fill);
  EXPECT_EQ(run.result == decode_success ? Outcome::success : Outcome::data_error, c.result);
  if (c.more_may_follow) {
    ASSERT_GE(run.output.size(), c.written);
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.begin() + c.written, run.output.begin()));
  } else {
    EXPECT_EQ(written_prefix(run.output, c.data, fill), static_cast<long>(c.written));
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, FixtureClasses, testing::ValuesIn(fixture_classes()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
