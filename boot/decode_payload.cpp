// The LZMA decoder: range decoder, probability workspace and symbol decoding
// in one routine, so that the hot loop calls nothing and keeps the range
// decoder in registers.
#include "decode_payload.h"

#include "globals.h"

namespace {

// One cell holds the probability of a 0 bit in units of 1/2048.
constexpr uint32_t probability_bits = 11;
constexpr uint32_t probability_one = 1u << probability_bits;
constexpr uint32_t initial_probability = probability_one / 2;
// How fast a cell adapts: it moves by its distance to the end, shifted by this.
constexpr uint32_t adapt_shift = 5;
// The range decoder takes a byte whenever range drops below this.
constexpr uint32_t range_top = 1u << 24;
// Bytes that start the range decoder; the first only pads the encoder's carry.
constexpr uint32_t start_bytes = 5;

constexpr uint32_t states = 12;
constexpr uint32_t pos_states_max = 16;  // pb <= 4
constexpr uint32_t literal_states = 7;   // states below this had a literal last
constexpr uint32_t pos_slot_rows = 4;
constexpr uint32_t pos_slot_cells = 64;  // a 6-bit tree per row
constexpr uint32_t first_direct_slot = 14;
constexpr uint32_t align_bits = 4;
constexpr uint32_t low_len_bits = 3;
constexpr uint32_t high_len_bits = 8;
constexpr uint32_t min_match_len = 2;
// Unit of the match copy: a register's width, at any alignment (packed
// makes the compiler use unaligned loads and stores, never a library call).
struct [[gnu::packed, gnu::may_alias]] copy_word {
  unsigned long bits;
};

// Cell groups, by first cell.
constexpr uint32_t IsMatch = 0;
constexpr uint32_t IsRep = 192;
constexpr uint32_t IsRepG0 = 204;
constexpr uint32_t IsRepG1 = 216;
constexpr uint32_t IsRepG2 = 228;
constexpr uint32_t IsRep0Long = 240;
constexpr uint32_t PosSlot = 432;
constexpr uint32_t SpecPos = 688;
constexpr uint32_t Align = 802;
constexpr uint32_t LenCoder = 818;
constexpr uint32_t RepLenCoder = 1332;
constexpr uint32_t Literal = 1846;

// A length coder: choice, choice2, 16 low trees, 16 mid trees, one high tree.
constexpr uint32_t len_choice = 0;
constexpr uint32_t len_choice2 = 1;
constexpr uint32_t len_low = 2;
constexpr uint32_t len_mid = len_low + pos_states_max * (1u << low_len_bits);
constexpr uint32_t len_high = len_mid + pos_states_max * (1u << low_len_bits);
constexpr uint32_t len_coder_cells = len_high + (1u << high_len_bits);
constexpr uint32_t mid_len_base = 1u << low_len_bits;
constexpr uint32_t high_len_base = 2 * mid_len_base;

constexpr uint32_t literal_cells = 0x300;  // plain walk, then two matched walks

static_assert(IsRep == IsMatch + states * pos_states_max);
static_assert(IsRepG0 == IsRep + states);
static_assert(IsRepG1 == IsRepG0 + states);
static_assert(IsRepG2 == IsRepG1 + states);
static_assert(IsRep0Long == IsRepG2 + states);
static_assert(PosSlot == IsRep0Long + states * pos_states_max);
static_assert(SpecPos == PosSlot + pos_slot_rows * pos_slot_cells);
// SpecPos ends with the last node of slot 13's walk (base 688 + 96 - 14, node 31).
static_assert(Align == SpecPos + (1u << (first_direct_slot / 2)) - first_direct_slot);
static_assert(LenCoder == Align + (1u << align_bits));
static_assert(len_high == 258 && len_coder_cells == 514);
static_assert(RepLenCoder == LenCoder + len_coder_cells);
static_assert(Literal == RepLenCoder + len_coder_cells);
static_assert(Literal == LZMA_FIXED_CELLS && literal_cells == LZMA_LITERAL_CELLS);

}  // namespace

// The primitives, expanded at each use. They share the locals range, code,
// in and in_end of decode_payload, and leave it through data_error when the
// input runs out.

// Takes one byte when range has dropped below range_top.
#define RANGE_NORMALIZE()                 \
  do {                                    \
    if (range < range_top) {              \
      if (in == in_end) goto data_error;  \
      range <<= 8;                        \
      code = (code << 8) | *in++;         \
    }                                     \
  } while (0)

// One bit with the cell at cell_ptr, into bit (0 or 1); adapts the cell.
#define DECODE_BIT(cell_ptr, bit)                                   \
  do {                                                              \
    uint32_t* const cell_ = (cell_ptr);                             \
    RANGE_NORMALIZE();                                              \
    const uint32_t p_ = *cell_;                                     \
    const uint32_t bound_ = (range >> probability_bits) * p_;      \
    if (code < bound_) {                                            \
      range = bound_;                                               \
      *cell_ = p_ + ((probability_one - p_) >> adapt_shift);        \
      (bit) = 0;                                                    \
    } else {                                                        \
      range -= bound_;                                              \
      code -= bound_;                                               \
      *cell_ = p_ - (p_ >> adapt_shift);                            \
      (bit) = 1;                                                    \
    }                                                               \
  } while (0)

// The same bit without a branch, for the tree walks, whose bits feed
// arithmetic and are hard to predict; mask_ is all ones for a 1. The cell
// becomes p - ((p - t) >> 5), the shift arithmetic (rounding down): with
// t = 0 that is p - (p >> 5), and with t = 2017 it equals p + ((2048 - p) >> 5).
#define DECODE_TREE_BIT(cell_ptr, bit)                                            \
  do {                                                                            \
    uint32_t* const cell_ = (cell_ptr);                                           \
    RANGE_NORMALIZE();                                                            \
    const uint32_t p_ = *cell_;                                                   \
    const uint32_t bound_ = (range >> probability_bits) * p_;                    \
    const uint32_t bit_ = code >= bound_;                                         \
    const uint32_t mask_ = 0u - bit_;                                             \
    range = ((range - bound_) & mask_) | (bound_ & ~mask_);                       \
    code -= bound_ & mask_;                                                       \
    const uint32_t target_ = (probability_one - (1u << adapt_shift) + 1) & ~mask_; \
    *cell_ = p_ - static_cast<uint32_t>(static_cast<int32_t>(p_ - target_) >> adapt_shift); \
    (bit) = bit_;                                                                 \
  } while (0)

// count (1 or more) bits without cells, most significant first, into value.
#define DECODE_DIRECT_BITS(count, value)       \
  do {                                         \
    uint32_t n_ = (count);                     \
    uint32_t v_ = 0;                           \
    do {                                       \
      RANGE_NORMALIZE();                       \
      range >>= 1;                             \
      const uint32_t bit_ = code >= range;     \
      code -= range & (0u - bit_);             \
      v_ = (v_ << 1) | bit_;                   \
    } while (--n_ != 0);                       \
    (value) = v_;                              \
  } while (0)

// An n-bit walk from node 1 of the tree at base, most significant bit first.
#define DECODE_BIT_TREE(base, n, value)         \
  do {                                          \
    uint32_t* const tree_ = (base);             \
    uint32_t m_ = 1;                            \
    for (uint32_t i_ = 0; i_ < (n); ++i_) {     \
      uint32_t b_;                              \
      DECODE_TREE_BIT(tree_ + m_, b_);               \
      m_ = (m_ << 1) | b_;                      \
    }                                           \
    (value) = m_ - (1u << (n));                 \
  } while (0)

// The same walk, with the first bit decoded the least significant.
#define DECODE_REVERSE_BIT_TREE(base, n, value) \
  do {                                          \
    uint32_t* const tree_ = (base);             \
    const uint32_t n_ = (n);                    \
    uint32_t m_ = 1;                            \
    uint32_t v_ = 0;                            \
    for (uint32_t i_ = 0; i_ < n_; ++i_) {      \
      uint32_t b_;                              \
      DECODE_TREE_BIT(tree_ + m_, b_);               \
      m_ = (m_ << 1) | b_;                      \
      v_ |= b_ << i_;                           \
    }                                           \
    (value) = v_;                               \
  } while (0)

// Length coder at coder (LenCoder or RepLenCoder) for posState, into len.
#define DECODE_LENGTH(coder, len)                                          \
  do {                                                                     \
    uint32_t* const coder_ = (coder);                                      \
    uint32_t choice_;                                                      \
    DECODE_BIT(coder_ + len_choice, choice_);                              \
    if (choice_ == 0) {                                                    \
      DECODE_BIT_TREE(coder_ + len_low + posState * mid_len_base,          \
                      low_len_bits, len);                                  \
    } else {                                                               \
      DECODE_BIT(coder_ + len_choice2, choice_);                           \
      if (choice_ == 0) {                                                  \
        DECODE_BIT_TREE(coder_ + len_mid + posState * mid_len_base,        \
                        low_len_bits, len);                                \
        (len) += mid_len_base;                                             \
      } else {                                                             \
        DECODE_BIT_TREE(coder_ + len_high, high_len_bits, len);            \
        (len) += high_len_base;                                            \
      }                                                                    \
    }                                                                      \
  } while (0)

extern "C" decode_result decode_payload(uint8_t* output, uint32_t declared_size) {
  const uint32_t lc = lzma_lc;
  const uint32_t lp = lzma_lp;
  const uint32_t pb = lzma_pb;
  const uint8_t* in = payload_cursor;
  const uint32_t input_size = payload_remaining;

  uint32_t* const probs = stack_top;
  lzma_probs = probs;
  const uint32_t cell_count = Literal + (literal_cells << (lc + lp));
  for (uint32_t i = 0; i < cell_count; ++i) probs[i] = initial_probability;

  // Invariant: in <= in_end; nothing at or past in_end is ever read.
  const uint8_t* const in_end = in + input_size;
  uint32_t code = 0;
  for (uint32_t i = 0; i < start_bytes; ++i) {
    if (in == in_end) return decode_data_error;
    code = (code << 8) | *in++;
  }
  uint32_t range = 0xFFFFFFFF;

  const uint32_t pos_mask = (1u << pb) - 1;
  const uint32_t literal_pos_mask = (1u << lp) - 1;
  const uint32_t literal_shift = 8 - lc;

  // Invariants: output[0 .. nowPos) is written and nowPos <= declared_size;
  // once nowPos > 0, rep0 <= nowPos, so the byte rep0 back is a written one.
  uint32_t nowPos = 0;
  uint32_t state = 0;
  uint32_t rep0 = 1;
  uint32_t rep1 = 1;
  uint32_t rep2 = 1;
  uint32_t rep3 = 1;
  uint32_t prevByte = 0;

  while (nowPos < declared_size) {
    const uint32_t posState = nowPos & pos_mask;
    uint32_t bit;

    DECODE_BIT(probs + IsMatch + state * pos_states_max + posState, bit);
    if (bit == 0) {
      uint32_t* const literal =
          probs + Literal +
          literal_cells * (((nowPos & literal_pos_mask) << lc) + (prevByte >> literal_shift));
      uint32_t node = 1;
      if (state >= literal_states) {
        // Follow the byte rep0 back while the decoded bits agree with it.
        uint32_t matchByte = output[nowPos - rep0];
        do {
          const uint32_t match_bit = (matchByte >> 7) & 1;
          matchByte <<= 1;
          DECODE_TREE_BIT(literal + 0x100 + (match_bit << 8) + node, bit);
          node = (node << 1) | bit;
          if (bit != match_bit) break;
        } while (node < 0x100);
      }
      while (node < 0x100) {
        DECODE_TREE_BIT(literal + node, bit);
        node = (node << 1) | bit;
      }
      prevByte = node & 0xFF;
      output[nowPos++] = static_cast<uint8_t>(prevByte);
      state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
      continue;
    }

    uint32_t* length_coder;
    DECODE_BIT(probs + IsRep + state, bit);
    if (bit == 0) {
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      state = state < literal_states ? 0 : 3;
      length_coder = probs + LenCoder;
    } else {
      DECODE_BIT(probs + IsRepG0 + state, bit);
      if (bit == 0) {
        DECODE_BIT(probs + IsRep0Long + state * pos_states_max + posState, bit);
        if (bit == 0) {
          // Short rep: one byte at rep0.
          if (nowPos == 0) goto data_error;
          state = state < literal_states ? 9 : 11;
          prevByte = output[nowPos - rep0];
          output[nowPos++] = static_cast<uint8_t>(prevByte);
          continue;
        }
      } else {
        uint32_t distance;
        DECODE_BIT(probs + IsRepG1 + state, bit);
        if (bit == 0) {
          distance = rep1;
        } else {
          DECODE_BIT(probs + IsRepG2 + state, bit);
          if (bit == 0) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      state = state < literal_states ? 8 : 11;
      length_coder = probs + RepLenCoder;
    }

    uint32_t len;
    DECODE_LENGTH(length_coder, len);

    if (state < 4) {
      // A match: its distance comes next.
      uint32_t posSlot;
      DECODE_BIT_TREE(probs + PosSlot + (len < pos_slot_rows - 1 ? len : pos_slot_rows - 1) *
                                            pos_slot_cells,
                      6, posSlot);
      uint32_t distance = posSlot;
      if (posSlot >= 4) {
        const uint32_t n = (posSlot >> 1) - 1;
        distance = (2 | (posSlot & 1)) << n;
        uint32_t low;
        if (posSlot < first_direct_slot) {
          DECODE_REVERSE_BIT_TREE(probs + SpecPos + distance - posSlot - 1, n, low);
          distance += low;
        } else {
          uint32_t middle;
          DECODE_DIRECT_BITS(n - align_bits, middle);
          DECODE_REVERSE_BIT_TREE(probs + Align, align_bits, low);
          distance += (middle << align_bits) + low;
        }
      }
      rep0 = distance + 1;
      if (rep0 == 0) break;  // the end marker
      state += literal_states;
    }

    // The copy. It gives the bytes of a byte-by-byte copy in ascending
    // order: whole words only when rep0 is at least a word, so that every
    // source byte is already written; otherwise bytes, as a short distance
    // repeats bytes that the same copy has just written.
    if (rep0 > nowPos) goto data_error;
    uint32_t count = len + min_match_len;
    if (count > declared_size - nowPos) count = declared_size - nowPos;
    const uint8_t* from = output + nowPos - rep0;
    uint8_t* to = output + nowPos;
    nowPos += count;
    if (rep0 >= sizeof(copy_word)) {
      for (; count >= sizeof(copy_word); count -= sizeof(copy_word)) {
        reinterpret_cast<copy_word*>(to)->bits = reinterpret_cast<const copy_word*>(from)->bits;
        from += sizeof(copy_word);
        to += sizeof(copy_word);
      }
    }
    for (; count != 0; --count) *to++ = *from++;
    prevByte = to[-1];
  }

  // The end test: a final normalize that only decides.
  if (range < range_top && in == in_end) return decode_data_error;
  return decode_success;

data_error:
  return decode_data_error;
}
