// The LZMA decoder: range decoder, probability workspace and symbol decoding
// in one routine, so that the hot loop calls nothing and keeps the range
// decoder in registers.
#include "decode_payload.h"

#include "globals.h"
#include "lzma_model.h"

using namespace lzma;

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
// A literal's tree ends at this node; its low 8 bits are the byte.
constexpr uint32_t literal_end = 0x100;
// Unit of the match copy: a register's width, at any alignment (packed
// makes the compiler use unaligned loads and stores, never a library call).
struct [[gnu::packed, gnu::may_alias]] copy_word {
  unsigned long bits;
};

}  // namespace

// The primitives, expanded at each use. They share the locals range, code,
// in and in_end of decode_payload, and leave it through data_error when the
// input runs out. Every bit is one cell load, one multiplication, one
// comparison and one cell store; its two outcomes are two short paths, so
// the walks keep range, code, in and the node in registers.

// Takes one byte when range has dropped below range_top. Rare (about one
// bit in eight), so the byte fetch is moved out of the walks' straight line.
#define RANGE_NORMALIZE()                         \
  do {                                            \
    if (__builtin_expect(range < range_top, 0)) { \
      if (in == in_end) goto data_error;          \
      range <<= 8;                                \
      code = (code << 8) | *in++;                 \
    }                                             \
  } while (0)

// One bit with the cell at cell_ptr: runs zero_stmt for a 0 and one_stmt
// for a 1, after adapting the cell.
#define DECODE_BIT_THEN(cell_ptr, zero_stmt, one_stmt)        \
  do {                                                        \
    uint32_t* const cell_ = (cell_ptr);                       \
    RANGE_NORMALIZE();                                        \
    const uint32_t p_ = *cell_;                               \
    const uint32_t bound_ = (range >> probability_bits) * p_; \
    if (code < bound_) {                                      \
      range = bound_;                                         \
      *cell_ = p_ + ((probability_one - p_) >> adapt_shift);  \
      zero_stmt;                                              \
    } else {                                                  \
      range -= bound_;                                        \
      code -= bound_;                                         \
      *cell_ = p_ - (p_ >> adapt_shift);                      \
      one_stmt;                                               \
    }                                                         \
  } while (0)

// One bit into bit (0 or 1).
#define DECODE_BIT(cell_ptr, bit) DECODE_BIT_THEN(cell_ptr, (bit) = 0, (bit) = 1)

// One step of a tree walk: node m becomes 2m + bit.
#define DECODE_TREE_STEP(tree, m) DECODE_BIT_THEN((tree) + (m), (m) <<= 1, (m) = ((m) << 1) + 1)

// count (1 or more) bits without cells, most significant first, into value.
#define DECODE_DIRECT_BITS(count, value) \
  do {                                   \
    uint32_t n_ = (count);               \
    uint32_t v_ = 0;                     \
    do {                                 \
      RANGE_NORMALIZE();                 \
      range >>= 1;                       \
      v_ <<= 1;                          \
      if (code >= range) {               \
        code -= range;                   \
        v_ += 1;                         \
      }                                  \
    } while (--n_ != 0);                 \
    (value) = v_;                        \
  } while (0)

// The tree walks: node walks down the tree at tree, taking one bit per
// node, until it reaches end; the reverse walk also adds weight to value
// for each 1, doubling weight after every bit. The MIPS build has them
// scheduled by hand (tree_walks_mips.h); these are the same walks in C++.
#if defined(__mips__)
#include "tree_walks_mips.h"
#else
#define DECODE_TREE_WALK(tree, node, end) \
  do {                                    \
    uint32_t* const tree_ = (tree);       \
    do DECODE_TREE_STEP(tree_, node);     \
    while ((node) < (end));               \
  } while (0)

#define DECODE_TREE_WALK_PAIRS(tree, node, end) DECODE_TREE_WALK(tree, node, end)

#define DECODE_REVERSE_TREE_WALK(tree, node, end, value, weight)          \
  do {                                                                    \
    uint32_t* const tree_ = (tree);                                       \
    do {                                                                  \
      DECODE_BIT_THEN(tree_ + (node), (node) <<= 1,                       \
                      ((node) = ((node) << 1) + 1, (value) += (weight))); \
      (weight) <<= 1;                                                     \
    } while ((node) < (end));                                             \
  } while (0)
#endif

// An n-bit walk from node 1 of the tree at base, most significant bit first.
#define DECODE_BIT_TREE(base, n, value) \
  do {                                  \
    const uint32_t end_ = 1u << (n);    \
    uint32_t m_ = 1;                    \
    DECODE_TREE_WALK(base, m_, end_);   \
    (value) = m_ - end_;                \
  } while (0)

// The same walk, with the first bit decoded the least significant.
#define DECODE_REVERSE_BIT_TREE(base, n, value)            \
  do {                                                     \
    const uint32_t end_ = 1u << (n);                       \
    uint32_t m_ = 1;                                       \
    uint32_t v_ = 0;                                       \
    uint32_t weight_ = 1;                                  \
    DECODE_REVERSE_TREE_WALK(base, m_, end_, v_, weight_); \
    (value) = v_;                                          \
  } while (0)

extern "C" DecodeResult decode_payload(uint8_t* output, uint32_t declared_size) {
  const uint32_t lc = lzma_lc;
  const uint32_t lp = lzma_lp;
  const uint32_t pb = lzma_pb;
  const uint8_t* in = payload_cursor;
  const uint32_t input_size = payload_remaining;

  uint32_t* const probs = stack_top;
  lzma_probs = probs;
  const uint32_t cell_count = LZMA_WORKSPACE_CELLS(lc, lp);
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
  // The literal context, ((nowPos & (2^lp - 1)) << lc) + (prevByte >> (8 - lc)),
  // is taken as one shift of the position's low lp bits above the byte.
  const uint32_t literal_mask = (((1u << lp) - 1) << 8) | 0xFF;
  const uint32_t literal_shift = 8 - lc;

  // Invariants: output[0 .. nowPos) is written and nowPos <= declared_size;
  // once nowPos > 0, rep0 <= nowPos, so the byte rep0 back is a written one.
  uint32_t nowPos = 0;
  State state = lit_lit;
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
          literal_coder_cells * ((((nowPos << 8) | prevByte) & literal_mask) >> literal_shift);
      uint32_t node = 1;
      if (!after_a_literal(state)) {
        // Follow the byte rep0 back while the decoded bits agree with it;
        // bit 8 of matchByte is the match bit of the node at hand, and
        // match_cells + node is that node's cell in the agreeing trees.
        uint32_t matchByte = output[nowPos - rep0];
        do {
          matchByte <<= 1;
          const uint32_t match_bit = matchByte & 0x100;
          uint32_t* const match_cells = literal + matched_literal_cells + match_bit;
          DECODE_BIT_THEN(match_cells + node, (node <<= 1, bit = 0),
                          (node = (node << 1) + 1, bit = 0x100));
          if (bit != match_bit) break;
        } while (node < literal_end);
      }
      // From node 1 the walk has all eight bits, an even number.
      if (node == 1)
        DECODE_TREE_WALK_PAIRS(literal, node, literal_end);
      else if (node < literal_end)
        DECODE_TREE_WALK(literal, node, literal_end);
      prevByte = node & 0xFF;
      output[nowPos++] = static_cast<uint8_t>(prevByte);
      state = next_after_literal(state);
      continue;
    }

    uint32_t* length_coder;
    DECODE_BIT(probs + IsRep + state, bit);
    if (bit == 0) {
      // A match: a new distance, decoded after its length.
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      state = next_after_match(state);
      length_coder = probs + LenCoder;
    } else {
      DECODE_BIT(probs + IsRepG0 + state, bit);
      if (bit == 0) {
        DECODE_BIT(probs + IsRep0Long + state * pos_states_max + posState, bit);
        if (bit == 0) {
          // Short rep: one byte at rep0.
          if (nowPos == 0) goto data_error;
          state = next_after_short_rep(state);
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
      state = next_after_rep(state);
      length_coder = probs + RepLenCoder;
    }

    // The length: choice, then choice2, pick one of three trees.
    uint32_t len;
    {
      uint32_t* tree = length_coder + len_high;
      uint32_t bits = high_len_bits;
      len = high_len_base;
      DECODE_BIT(length_coder + len_choice, bit);
      if (bit == 0) {
        tree = length_coder + len_low + posState * mid_len_base;
        bits = low_len_bits;
        len = 0;
      } else {
        DECODE_BIT(length_coder + len_choice2, bit);
        if (bit == 0) {
          tree = length_coder + len_mid + posState * mid_len_base;
          bits = low_len_bits;
          len = mid_len_base;
        }
      }
      uint32_t value;
      DECODE_BIT_TREE(tree, bits, value);
      len += value;
    }

    if (length_coder == probs + LenCoder) {
      uint32_t posSlot;
      DECODE_BIT_TREE(
          probs + PosSlot +
              (len < pos_slot_rows - 1 ? len : pos_slot_rows - 1) * (1u << pos_slot_bits),
          pos_slot_bits, posSlot);
      uint32_t distance = posSlot;
      if (posSlot >= first_spec_pos_slot) {
        // The slot's base distance, then its low n bits: all from SpecPos
        // below slot 14, else direct bits with the last four from Align.
        uint32_t n = (posSlot >> 1) - 1;
        distance = (2 | (posSlot & 1)) << n;
        uint32_t* tree = probs + SpecPos + distance - posSlot - 1;
        if (posSlot >= first_direct_slot) {
          uint32_t middle;
          DECODE_DIRECT_BITS(n - align_bits, middle);
          distance += middle << align_bits;
          tree = probs + Align;
          n = align_bits;
        }
        uint32_t low;
        DECODE_REVERSE_BIT_TREE(tree, n, low);
        distance += low;
      }
      rep0 = distance + 1;
      if (rep0 == 0) break;  // the end marker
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
