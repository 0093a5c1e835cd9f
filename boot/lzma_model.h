// The LZMA model both sides of the range coder share: the probability
// cells by group, and the twelve states with their transitions. Read by the
// decoder and by the tests' encoder, so the two cannot drift apart.
#pragma once

#include <stdint.h>

#include "payload_format.h"

namespace lzma {

// --- probability cells ------------------------------------------------------

constexpr uint32_t states = 12;
constexpr uint32_t pos_states_max = 1u << LZMA_PB_MAX;  // posState is 0..15
constexpr uint32_t pos_slot_rows = 4;                   // by match length 2, 3, 4, 5+
constexpr uint32_t pos_slot_bits = 6;
constexpr uint32_t first_spec_pos_slot = 4;  // slots below are the distance itself
constexpr uint32_t first_direct_slot = 14;   // slots from here take direct bits
constexpr uint32_t align_bits = 4;
constexpr uint32_t low_len_bits = 3;
constexpr uint32_t high_len_bits = 8;

// A length coder: choice (low or more), choice2 (mid or high), a 3-bit low
// tree and a 3-bit mid tree per posState, one 8-bit high tree.
constexpr uint32_t len_choice = 0;
constexpr uint32_t len_choice2 = 1;
constexpr uint32_t len_low = 2;
constexpr uint32_t len_mid = len_low + pos_states_max * (1u << low_len_bits);
constexpr uint32_t len_high = len_mid + pos_states_max * (1u << low_len_bits);
constexpr uint32_t len_coder_cells = len_high + (1u << high_len_bits);
constexpr uint32_t mid_len_base = 1u << low_len_bits;  // len of the mid tree's 0
constexpr uint32_t high_len_base = 2 * mid_len_base;   // len of the high tree's 0
constexpr uint32_t min_match_len = 2;                  // a match copies len + 2 bytes

// Cell groups, by first cell. A tree group's node m (1 .. 2^n - 1) is the
// cell at its base + m.
// IsMatch: per state and posState, a literal (0) or a match of any kind (1).
constexpr uint32_t IsMatch = 0;
// IsRep: per state, a new distance (0) or a repeated one (1).
constexpr uint32_t IsRep = IsMatch + states * pos_states_max;
// IsRepG0: per state, the repeat is rep0 (0) or an older one (1).
constexpr uint32_t IsRepG0 = IsRep + states;
// IsRepG1: per state, the older one is rep1 (0) or older still (1).
constexpr uint32_t IsRepG1 = IsRepG0 + states;
// IsRepG2: per state, rep2 (0) or rep3 (1).
constexpr uint32_t IsRepG2 = IsRepG1 + states;
// IsRep0Long: per state and posState, one byte at rep0 (0) or a length (1).
constexpr uint32_t IsRep0Long = IsRepG2 + states;
// PosSlot: a 6-bit tree per row, the distance's top bits (its slot).
constexpr uint32_t PosSlot = IsRep0Long + states * pos_states_max;
// SpecPos: reverse trees for the low bits of slots 4..13, packed so that
// slot s's walk has its base at SpecPos + (slot's base distance) - s - 1.
constexpr uint32_t SpecPos = PosSlot + pos_slot_rows * (1u << pos_slot_bits);
// Align: a 4-bit reverse tree, the low bits of slots 14..63.
constexpr uint32_t Align = SpecPos + (1u << (first_direct_slot / 2)) - first_direct_slot;
// LenCoder: the length of a match with a new distance.
constexpr uint32_t LenCoder = Align + (1u << align_bits);
// RepLenCoder: the length of a match at rep0..rep3.
constexpr uint32_t RepLenCoder = LenCoder + len_coder_cells;
// Literal: per literal context, a plain 8-bit tree (nodes 1..255), then
// the two trees the matched walk uses while its bits agree with matchByte
// (matched_literal_cells + 256 * match bit + node).
constexpr uint32_t Literal = RepLenCoder + len_coder_cells;
constexpr uint32_t matched_literal_cells = 0x100;
constexpr uint32_t literal_coder_cells = 3 * matched_literal_cells;

static_assert(IsRep == 192 && IsRep0Long == 240 && PosSlot == 432 && SpecPos == 688);
static_assert(Align == 802 && LenCoder == 818 && RepLenCoder == 1332);
static_assert(Literal == LZMA_FIXED_CELLS && literal_coder_cells == LZMA_LITERAL_CELLS);

// --- states -------------------------------------------------------------------

// What the last symbols were, latest last in each name. The state picks the
// IsMatch, IsRep.. cells and, for a literal, the walk: plain after a
// literal, matched (against the byte at rep0) after any kind of match.
enum State : uint32_t {
  lit_lit,            // two literals or more (also the start)
  match_lit_lit,      // match, then two literals
  rep_lit_lit,        // rep match, then two literals
  short_rep_lit_lit,  // short rep, then two literals
  match_lit,          // match, then a literal
  rep_lit,            // rep match, then a literal
  short_rep_lit,      // short rep, then a literal
  lit_match,          // literal, then a match
  lit_rep,            // literal, then a rep match
  lit_short_rep,      // literal, then a short rep
  nonlit_match,       // some kind of match, then a match
  nonlit_rep,         // some kind of match, then a rep match or short rep
};
static_assert(nonlit_rep + 1 == states);

// The last symbol was a literal: the next literal takes the plain walk.
constexpr bool after_a_literal(State s) { return s < lit_match; }

constexpr State next_after_literal(State s) {
  if (s < match_lit) return lit_lit;
  // One more literal since the last match: lit_match -> match_lit, ...
  if (s < nonlit_match) return static_cast<State>(s - (lit_match - match_lit));
  // nonlit_match -> match_lit, nonlit_rep -> rep_lit.
  return static_cast<State>(s - (nonlit_match - match_lit));
}
constexpr State next_after_match(State s) { return after_a_literal(s) ? lit_match : nonlit_match; }
constexpr State next_after_rep(State s) { return after_a_literal(s) ? lit_rep : nonlit_rep; }
constexpr State next_after_short_rep(State s) {
  return after_a_literal(s) ? lit_short_rep : nonlit_rep;
}

}  // namespace lzma
