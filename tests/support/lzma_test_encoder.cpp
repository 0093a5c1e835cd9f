#include "lzma_test_encoder.h"

#include <stdexcept>

#include "sample_data.h"

namespace {
constexpr uint32_t top = 1u << 24;
constexpr uint32_t start_bytes = 5;
}  // namespace

const char* bit_kind_name(BitKind kind) {
  static const char* const names[] = {
      "IsMatch",  "IsRep",           "IsRepG0",    "IsRepG1",     "IsRepG2", "IsRep0Long",
      "literal",  "matched_literal", "len_choice", "len_choice2", "len_low", "len_mid",
      "len_high", "PosSlot",         "SpecPos",    "Align",       "direct",
  };
  return names[static_cast<int>(kind)];
}

LzmaTestEncoder::LzmaTestEncoder(uint32_t lc, uint32_t lp, uint32_t pb)
    : lc_(lc), lp_(lp), pb_(pb), probs_(workspace_cells(lc, lp), 1024) {
  if (lc > 8 || lp > 4 || pb > 4) throw std::invalid_argument("lzma_test_encoder: bad lc/lp/pb");
}

void LzmaTestEncoder::shift_low() {
  if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
    const auto carry = static_cast<uint8_t>(low_ >> 32);
    uint8_t byte = cache_;
    do {
      bytes_.push_back(static_cast<uint8_t>(byte + carry));
      byte = 0xFF;
    } while (--pending_ != 0);
    cache_ = static_cast<uint8_t>(low_ >> 24);
  }
  ++pending_;
  ++shifts_;
  low_ = (low_ & 0x00FFFFFF) << 8;
}

void LzmaTestEncoder::normalize() {
  decoder_range_ = range_;
  while (range_ < top) {
    range_ <<= 8;
    shift_low();
  }
}

void LzmaTestEncoder::record(BitKind kind) {
  bits_.push_back(
      {kind, decoder_range_ < top, start_bytes + shifts_, static_cast<uint32_t>(expected_.size())});
}

void LzmaTestEncoder::encode_bit(uint32_t cell, uint32_t bit, BitKind kind) {
  record(kind);
  uint32_t& p = probs_.at(cell);
  const uint32_t bound = (range_ >> 11) * p;
  if (bit == 0) {
    range_ = bound;
    p += (2048 - p) >> 5;
  } else {
    low_ += bound;
    range_ -= bound;
    p -= p >> 5;
  }
  normalize();
}

void LzmaTestEncoder::encode_direct_bits(uint32_t value, uint32_t count) {
  while (count-- != 0) {
    record(BitKind::direct);
    range_ >>= 1;
    if ((value >> count) & 1) low_ += range_;
    normalize();
  }
}

void LzmaTestEncoder::encode_bit_tree(uint32_t base, uint32_t n, uint32_t value, BitKind kind) {
  uint32_t m = 1;
  while (n-- != 0) {
    const uint32_t bit = (value >> n) & 1;
    encode_bit(base + m, bit, kind);
    m = 2 * m + bit;
  }
}

void LzmaTestEncoder::encode_reverse_bit_tree(uint32_t base, uint32_t n, uint32_t value,
                                              BitKind kind) {
  uint32_t m = 1;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t bit = (value >> i) & 1;
    encode_bit(base + m, bit, kind);
    m = 2 * m + bit;
  }
}

void LzmaTestEncoder::encode_length(uint32_t coder, uint32_t length) {
  if (length < 2 || length > 273) throw std::invalid_argument("lzma_test_encoder: length 2..273");
  const uint32_t len = length - 2;
  const uint32_t row = lzma::mid_len_base * pos_state();
  if (len < lzma::mid_len_base) {
    encode_bit(coder + lzma::len_choice, 0, BitKind::len_choice);
    encode_bit_tree(coder + lzma::len_low + row, lzma::low_len_bits, len, BitKind::len_low);
  } else if (len < lzma::high_len_base) {
    encode_bit(coder + lzma::len_choice, 1, BitKind::len_choice);
    encode_bit(coder + lzma::len_choice2, 0, BitKind::len_choice2);
    encode_bit_tree(coder + lzma::len_mid + row, lzma::low_len_bits, len - lzma::mid_len_base,
                    BitKind::len_mid);
  } else {
    encode_bit(coder + lzma::len_choice, 1, BitKind::len_choice);
    encode_bit(coder + lzma::len_choice2, 1, BitKind::len_choice2);
    encode_bit_tree(coder + lzma::len_high, lzma::high_len_bits, len - lzma::high_len_base,
                    BitKind::len_high);
  }
}

void LzmaTestEncoder::encode_distance(uint32_t distance, uint32_t length) {
  uint32_t slot = distance;
  if (distance >= lzma::first_spec_pos_slot) {
    uint32_t top_bit = 31;
    while ((distance >> top_bit) == 0) --top_bit;
    slot = 2 * top_bit + ((distance >> (top_bit - 1)) & 1);
  }
  const uint32_t row = length - 2 < 3 ? length - 2 : 3;
  encode_bit_tree(lzma::PosSlot + (1u << lzma::pos_slot_bits) * row, lzma::pos_slot_bits, slot,
                  BitKind::pos_slot);
  if (slot < lzma::first_spec_pos_slot) return;
  const uint32_t n = (slot >> 1) - 1;
  const uint32_t base = (2 | (slot & 1)) << n;
  const uint32_t low = distance - base;
  if (slot < lzma::first_direct_slot) {
    encode_reverse_bit_tree(lzma::SpecPos + base - slot - 1, n, low, BitKind::spec_pos);
  } else {
    encode_direct_bits(low >> lzma::align_bits, n - lzma::align_bits);
    encode_reverse_bit_tree(lzma::Align, lzma::align_bits, low & ((1u << lzma::align_bits) - 1),
                            BitKind::align);
  }
}

void LzmaTestEncoder::copy(uint32_t length) {
  if (tracking_ && reps_[0] > expected_.size()) tracking_ = false;
  for (uint32_t i = 0; i < length && tracking_; ++i)
    expected_.push_back(expected_[expected_.size() - reps_[0]]);
  position_ += length;
}

uint32_t LzmaTestEncoder::is_match_cell() const {
  return lzma::IsMatch + lzma::pos_states_max * state_ + pos_state();
}

void LzmaTestEncoder::literal(uint8_t byte) {
  encode_bit(is_match_cell(), 0, BitKind::is_match);
  const uint32_t prev = expected_.empty() || !tracking_ ? 0 : expected_.back();
  const uint32_t context = ((position_ & ((1u << lp_) - 1)) << lc_) + (prev >> (8 - lc_));
  const uint32_t base = lzma::Literal + lzma::literal_coder_cells * context;
  uint32_t node = 1;
  int i = 7;
  if (!lzma::after_a_literal(state_) && tracking_ && reps_[0] <= expected_.size()) {
    const uint32_t match_byte = expected_[expected_.size() - reps_[0]];
    for (; i >= 0; --i) {
      const uint32_t match_bit = (match_byte >> i) & 1;
      const uint32_t bit = (byte >> i) & 1;
      encode_bit(base + lzma::matched_literal_cells + (match_bit << 8) + node, bit,
                 BitKind::matched_literal);
      node = 2 * node + bit;
      if (bit != match_bit) {
        --i;
        break;
      }
    }
  }
  for (; i >= 0; --i) {
    const uint32_t bit = (byte >> i) & 1;
    encode_bit(base + node, bit, BitKind::literal);
    node = 2 * node + bit;
  }
  if (tracking_) expected_.push_back(byte);
  ++position_;
  state_ = lzma::next_after_literal(state_);
}

void LzmaTestEncoder::match(uint32_t distance, uint32_t length) {
  encode_bit(is_match_cell(), 1, BitKind::is_match);
  encode_bit(lzma::IsRep + state_, 0, BitKind::is_rep);
  encode_length(lzma::LenCoder, length);
  encode_distance(distance, length);
  reps_ = {distance + 1, reps_[0], reps_[1], reps_[2]};
  state_ = lzma::next_after_match(state_);
  if (distance != end_marker_distance) copy(length);
}

void LzmaTestEncoder::end_marker(uint32_t length) { match(end_marker_distance, length); }

void LzmaTestEncoder::rep(unsigned index, uint32_t length) {
  if (index > 3) throw std::invalid_argument("lzma_test_encoder: rep index 0..3");
  encode_bit(is_match_cell(), 1, BitKind::is_match);
  encode_bit(lzma::IsRep + state_, 1, BitKind::is_rep);
  if (index == 0) {
    encode_bit(lzma::IsRepG0 + state_, 0, BitKind::is_rep_g0);
    encode_bit(lzma::IsRep0Long + lzma::pos_states_max * state_ + pos_state(), 1,
               BitKind::is_rep0_long);
  } else {
    encode_bit(lzma::IsRepG0 + state_, 1, BitKind::is_rep_g0);
    encode_bit(lzma::IsRepG1 + state_, index == 1 ? 0 : 1, BitKind::is_rep_g1);
    if (index > 1) encode_bit(lzma::IsRepG2 + state_, index == 2 ? 0 : 1, BitKind::is_rep_g2);
    const uint32_t chosen = reps_[index];
    for (unsigned i = index; i > 0; --i) reps_[i] = reps_[i - 1];
    reps_[0] = chosen;
  }
  encode_length(lzma::RepLenCoder, length);
  state_ = lzma::next_after_rep(state_);
  copy(length);
}

void LzmaTestEncoder::short_rep() {
  encode_bit(is_match_cell(), 1, BitKind::is_match);
  encode_bit(lzma::IsRep + state_, 1, BitKind::is_rep);
  encode_bit(lzma::IsRepG0 + state_, 0, BitKind::is_rep_g0);
  encode_bit(lzma::IsRep0Long + lzma::pos_states_max * state_ + pos_state(), 0,
             BitKind::is_rep0_long);
  state_ = lzma::next_after_short_rep(state_);
  if (expected_.empty()) tracking_ = false;
  copy(1);
}

std::vector<uint8_t> LzmaTestEncoder::finish() {
  for (int i = 0; i < 5; ++i) shift_low();
  return bytes_;
}

EncodedStream encode_symbols(LzmaProperties properties, std::span<const Symbol> symbols) {
  LzmaTestEncoder encoder(properties.lc, properties.lp, properties.pb);
  for (const Symbol& s : symbols) {
    switch (s.kind) {
      case Symbol::literal: encoder.literal(static_cast<uint8_t>(s.a)); break;
      case Symbol::match: encoder.match(s.a, s.b); break;
      case Symbol::rep: encoder.rep(s.a, s.b); break;
      case Symbol::short_rep: encoder.short_rep(); break;
      case Symbol::end_marker: encoder.end_marker(); break;
    }
  }
  const uint32_t range = encoder.decoder_range();
  const auto reps = encoder.reps();
  std::vector<uint8_t> payload = encoder.finish();
  return {std::move(payload), encoder.expected(), range, reps, encoder.bits()};
}

std::vector<Symbol> distinct_literals(uint32_t n) {
  std::vector<Symbol> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back(lit(static_cast<uint8_t>(0x35 + 37 * i)));
  return out;
}

std::vector<Symbol> random_symbols(uint32_t seed, uint32_t count) {
  SampleRng rng{seed * 2654435761u + 0x9E3779B9u};
  auto next = [&rng] { return rng.next(); };
  auto length = [&] {
    const uint32_t r = next() % 8;
    return r < 4 ? 2 + next() % 8 : r < 7 ? 10 + next() % 8 : 18 + next() % 256;
  };
  std::vector<Symbol> out;
  uint64_t written = 0;
  std::array<uint32_t, 4> reps{1, 1, 1, 1};
  while (out.size() < count) {
    const uint32_t kind = written == 0 ? 0 : next() % 10;
    if (kind < 4) {
      // A small alphabet, so matched walks see both agreement and mismatch.
      out.push_back(lit(static_cast<uint8_t>(next() % 3 == 0 ? next() : 0x61 + next() % 4)));
      ++written;
    } else if (kind < 7) {
      const uint32_t limit = written < 0x10000 ? static_cast<uint32_t>(written) : 0x10000;
      const uint32_t distance = next() % 2 ? next() % (limit < 16 ? limit : 16) : next() % limit;
      out.push_back(match(distance, length()));
      reps = {distance + 1, reps[0], reps[1], reps[2]};
      written += out.back().b;
    } else if (kind < 9) {
      const unsigned index = next() % 4;
      out.push_back(rep(index, length()));
      const uint32_t chosen = reps[index];
      for (unsigned i = index; i > 0; --i) reps[i] = reps[i - 1];
      reps[0] = chosen;
      written += out.back().b;
    } else {
      out.push_back(short_rep());
      ++written;
    }
  }
  return out;
}
