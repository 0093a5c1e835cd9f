// A test-only LZMA encoder: a range encoder and a symbol writer that follow
// the decoder's rules, so tests can write exactly the symbols they need
// (reps, short reps, chosen distances and lengths, end markers, streams that
// must fail, any lc/lp/pb) where a real encoder would choose for itself.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "host_layout.h"
#include "lzma_model.h"

// Every kind of bit the decoder takes, by what it decides.
enum class bit_kind : uint8_t {
  is_match, is_rep, is_rep_g0, is_rep_g1, is_rep_g2, is_rep0_long,
  literal, matched_literal,
  len_choice, len_choice2, len_low, len_mid, len_high,
  pos_slot, spec_pos, align, direct,
};
const char* bit_kind_name(bit_kind kind);

// One bit as the decoder meets it: whether its normalize takes a byte, and
// the input the decoder needs to get past that normalize.
struct bit_event {
  bit_kind kind;
  bool takes_byte;      // range is below 2^24 before this bit
  uint32_t input_used;  // range-coded bytes read once this bit's normalize is done
  uint32_t written;     // output bytes of the symbols before this one
};

class lzma_test_encoder {
 public:
  static constexpr uint32_t end_marker_distance = 0xFFFFFFFF;

  lzma_test_encoder(uint32_t lc, uint32_t lp, uint32_t pb);

  // A literal, with the plain or the matched walk as the state asks.
  void literal(uint8_t byte);
  // A match with distance d (it copies from d + 1 bytes back), length 2..273.
  void match(uint32_t distance, uint32_t length);
  // A rep match at rep<index> (0..3), length 2..273.
  void rep(unsigned index, uint32_t length);
  // One byte at rep0.
  void short_rep();
  // The end marker: a match with distance 0xFFFFFFFF.
  void end_marker(uint32_t length = 2);

  // Flushes the range encoder and returns the range-coded bytes (no header).
  std::vector<uint8_t> finish();

  // The bytes a decoder writes for the symbols so far. A symbol that reaches
  // before the start (an error for the decoder) stops this record.
  const std::vector<uint8_t>& expected() const { return expected_; }
  // The decoder's range right after the last symbol, before it normalizes.
  uint32_t decoder_range() const { return decoder_range_; }
  std::array<uint32_t, 4> reps() const { return reps_; }
  uint32_t position() const { return position_; }
  const std::vector<bit_event>& bits() const { return bits_; }

 private:
  void record(bit_kind kind);
  void encode_bit(uint32_t cell, uint32_t bit, bit_kind kind);
  void encode_direct_bits(uint32_t value, uint32_t count);
  void encode_bit_tree(uint32_t base, uint32_t n, uint32_t value, bit_kind kind);
  void encode_reverse_bit_tree(uint32_t base, uint32_t n, uint32_t value, bit_kind kind);
  void encode_length(uint32_t coder, uint32_t length);
  void encode_distance(uint32_t distance, uint32_t length);
  void normalize();
  void shift_low();
  void copy(uint32_t length);
  uint32_t pos_state() const { return position_ & ((1u << pb_) - 1); }
  uint32_t is_match_cell() const;

  uint32_t lc_, lp_, pb_;
  std::vector<uint32_t> probs_;
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
  uint32_t decoder_range_ = 0xFFFFFFFF;
  uint8_t cache_ = 0;
  uint64_t pending_ = 1;  // the cache byte plus the 0xFF bytes waiting for a carry
  std::vector<uint8_t> bytes_;
  uint32_t shifts_ = 0;  // bytes the decoder has taken after its first five
  std::vector<bit_event> bits_;

  lzma::State state_ = lzma::lit_lit;
  std::array<uint32_t, 4> reps_{1, 1, 1, 1};
  uint32_t position_ = 0;
  bool tracking_ = true;
  std::vector<uint8_t> expected_;
};

// A symbol of a hand-made stream, for tables of streams.
struct symbol {
  enum kind_t : uint8_t { literal, match, rep, short_rep, end_marker } kind;
  uint32_t a = 0;  // literal: the byte; match: the distance; rep: the index
  uint32_t b = 0;  // match and rep: the length
};
inline symbol lit(uint8_t byte) { return {symbol::literal, byte, 0}; }
inline symbol match(uint32_t distance, uint32_t length) { return {symbol::match, distance, length}; }
inline symbol rep(unsigned index, uint32_t length) { return {symbol::rep, index, length}; }
inline symbol short_rep() { return {symbol::short_rep}; }
inline symbol end_marker() { return {symbol::end_marker}; }

struct encoded_stream {
  std::vector<uint8_t> payload;   // range-coded bytes, no header
  std::vector<uint8_t> expected;  // what a decoder writes (see lzma_test_encoder::expected)
  uint32_t final_range;           // the decoder's range after the last symbol
  std::array<uint32_t, 4> reps;   // rep0..rep3 after the last symbol
  std::vector<bit_event> bits;    // every bit, in the decoder's order
};

encoded_stream encode_symbols(lzma_properties properties, std::span<const symbol> symbols);

// n distinct literals (n <= 256).
std::vector<symbol> distinct_literals(uint32_t n);

// A valid stream of `count` symbols of every kind, from a seed: each match
// stays inside the bytes written so far.
std::vector<symbol> random_symbols(uint32_t seed, uint32_t count);
