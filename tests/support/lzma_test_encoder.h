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
enum class BitKind : uint8_t {
  is_match,
  is_rep,
  is_rep_g0,
  is_rep_g1,
  is_rep_g2,
  is_rep0_long,
  literal,
  matched_literal,
  len_choice,
  len_choice2,
  len_low,
  len_mid,
  len_high,
  pos_slot,
  spec_pos,
  align,
  direct,
};
const char* bit_kind_name(BitKind kind);

// One bit as the decoder meets it: whether its normalize takes a byte, and
// the input the decoder needs to get past that normalize.
struct BitEvent {
  BitKind kind;
  bool takes_byte;      // range is below 2^24 before this bit
  uint32_t input_used;  // range-coded bytes read once this bit's normalize is done
  uint32_t written;     // output bytes of the symbols before this one
};

class LzmaTestEncoder {
 public:
  static constexpr uint32_t end_marker_distance = 0xFFFFFFFF;

  LzmaTestEncoder(uint32_t lc, uint32_t lp, uint32_t pb);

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
  const std::vector<BitEvent>& bits() const { return bits_; }

 private:
  void record(BitKind kind);
  void encode_bit(uint32_t cell, uint32_t bit, BitKind kind);
  void encode_direct_bits(uint32_t value, uint32_t count);
  void encode_bit_tree(uint32_t base, uint32_t n, uint32_t value, BitKind kind);
  void encode_reverse_bit_tree(uint32_t base, uint32_t n, uint32_t value, BitKind kind);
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
  std::vector<BitEvent> bits_;

  lzma::State state_ = lzma::lit_lit;
  std::array<uint32_t, 4> reps_{1, 1, 1, 1};
  uint32_t position_ = 0;
  bool tracking_ = true;
  std::vector<uint8_t> expected_;
};

// A symbol of a hand-made stream, for tables of streams.
struct Symbol {
  enum Kind : uint8_t { literal, match, rep, short_rep, end_marker } kind;
  uint32_t a = 0;  // literal: the byte; match: the distance; rep: the index
  uint32_t b = 0;  // match and rep: the length
};
inline Symbol lit(uint8_t byte) { return {Symbol::literal, byte, 0}; }
inline Symbol match(uint32_t distance, uint32_t length) {
  return {Symbol::match, distance, length};
}
inline Symbol rep(unsigned index, uint32_t length) { return {Symbol::rep, index, length}; }
inline Symbol short_rep() { return {Symbol::short_rep}; }
inline Symbol end_marker() { return {Symbol::end_marker}; }

struct EncodedStream {
  std::vector<uint8_t> payload;   // range-coded bytes, no header
  std::vector<uint8_t> expected;  // what a decoder writes (see LzmaTestEncoder::expected)
  uint32_t final_range;           // the decoder's range after the last symbol
  std::array<uint32_t, 4> reps;   // rep0..rep3 after the last symbol
  std::vector<BitEvent> bits;     // every bit, in the decoder's order
};

EncodedStream encode_symbols(LzmaProperties properties, std::span<const Symbol> symbols);

// n distinct literals (n <= 256).
std::vector<Symbol> distinct_literals(uint32_t n);

// A valid stream of `count` symbols of every kind, from a seed: each match
// stays inside the bytes written so far.
std::vector<Symbol> random_symbols(uint32_t seed, uint32_t count);
