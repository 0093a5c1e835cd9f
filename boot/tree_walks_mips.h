// The decoder's tree walks for the MIPS32 core, scheduled by hand: the
// walk, the same walk two bits to a round (plain literals), and the reverse
// walk. Included by decode_payload.cpp only, whose host build has the same
// walks in C++; both give the same bits, cells and results.
//
// Why assembly: the compiler spends about 21 instructions on a tree bit (it
// computes both adaptations before the branch, and moves the node between
// a count and an address). Here a bit costs 16 or 17: the normalize test
// and its byte fetch inline (branched over when no byte is due), the node
// kept as a byte offset so that one add reaches its cell, the bit's two
// outcomes as two paths that each end in the loop test, and the delay
// slots doing work that both paths need.
//
// Register contract of the walks (all operands are the caller's C
// variables; the asm keeps them in registers for the whole walk):
//   tree          in      the walk's base: node m's cell is the word at tree + 4 m
//   node          in/out  4 m, the node's byte offset: 4 <= node < end on entry,
//                         2 node + 4 bit after each bit (the macros scale it)
//   end           in      4 times the first node past the walk (2^n, or 0x100
//                         for a literal)
//   range, code   in/out  the range decoder
//   in            in/out  next input byte; in_end (in) is one past the last
//   top, one      in      range_top (2^24) and probability_one (2048)
//   cell, p, bound, t     scratch
// When a bit needs a byte and in == in_end, the walk jumps to the label
// data_error of decode_payload, with nothing read at in_end. Each bit is
// one cell load, one mul, one sltu and one cell store; mul leaves hi and lo
// undefined on MIPS32, so they are clobbered.
#pragma once

#if !defined(__mips__)
#error "tree_walks_mips.h is for the MIPS build of the decoder"
#endif

// The assembly is laid out by hand, one instruction per line.
// clang-format off

// Normalize, then fetch the node's cell and split the range: the text every
// bit shares up to the branch on the bit. Labels: start (the bit's first
// instruction), fetched (after the byte fetch), one (the path of a 1).
#define TREE_WALK_BIT_(start, fetched, one)                                           \
  #start ":\tsltu    %[t], %[range], %[top]\n\t"                                      \
  "beqz    %[t], " #fetched "f\n\t"                                                   \
  " addu   %[cell], %[tree], %[node]\n\t"     /* delay slot: both paths */            \
  "beq     %[in], %[in_end], %l[data_error]\n\t"                                      \
  " sll    %[range], %[range], 8\n\t"      /* dead on the error path */               \
  "lbu     %[t], 0(%[in])\n\t"                                                        \
  "addiu   %[in], %[in], 1\n\t"                                                       \
  "sll     %[code], %[code], 8\n\t"                                                   \
  "or      %[code], %[code], %[t]\n"                                                  \
  #fetched ":\tlw      %[p], 0(%[cell])\n\t"                                          \
  "srl     %[t], %[range], 11\n\t"                                                    \
  "mul     %[bound], %[t], %[p]\n\t"                                                  \
  "sltu    %[t], %[code], %[bound]\n\t"                                               \
  "beqz    %[t], " #one "f\n\t"                                                       \
  " sll    %[node], %[node], 1\n\t"        /* delay slot: both paths */

// The adaptations: a 0 sets range = bound and p += (one - p) >> 5; a 1
// takes bound off range and code and sets p -= p >> 5.
#define TREE_WALK_ZERO_                                                               \
  "move    %[range], %[bound]\n\t"                                                    \
  "subu    %[t], %[one], %[p]\n\t"                                                    \
  "srl     %[t], %[t], 5\n\t"                                                         \
  "addu    %[p], %[p], %[t]\n\t"
#define TREE_WALK_ONE_                                                                \
  "subu    %[range], %[range], %[bound]\n\t"                                          \
  "subu    %[code], %[code], %[bound]\n\t"                                            \
  "srl     %[t], %[p], 5\n\t"                                                         \
  "subu    %[p], %[p], %[t]\n\t"

#define TREE_WALK_OPERANDS_                                                           \
  : [range] "+r"(range), [code] "+r"(code), [in] "+r"(in), [node] "+r"(walk_node_),   \
    [cell] "=&r"(walk_cell_), [p] "=&r"(walk_p_), [bound] "=&r"(walk_bound_),         \
    [t] "=&r"(walk_t_)

// The inputs, clobbers and exit label of every walk.
#define TREE_WALK_INPUTS_(walk_tree, walk_end)                                        \
  : [tree] "r"(walk_tree), [end] "r"((walk_end) << 2), [in_end] "r"(in_end),          \
    [top] "r"(range_top), [one] "r"(probability_one)                                  \
  : "hi", "lo", "memory"                                                              \
  : data_error

// The loop test, the cell's store in its delay slot: back to label 1 while
// node is below end.
#define TREE_WALK_NEXT_                                                               \
  "sltu    %[t], %[node], %[end]\n\t"                                                 \
  "bnez    %[t], 1b\n\t"                                                              \
  " sw     %[p], 0(%[cell])\n"

// A bit after which the walk either goes on at label 1 or ends at label 4:
// the loop test on both paths.
#define TREE_WALK_LAST_BIT_(start, fetched, one)                                      \
  TREE_WALK_BIT_(start, fetched, one) TREE_WALK_ZERO_                                 \
  TREE_WALK_NEXT_                                                                     \
  "\tb       4f\n\t"                                                                  \
  " nop\n"                                                                            \
  #one ":\t" TREE_WALK_ONE_                                                           \
  "addiu   %[node], %[node], 4\n\t"                                                   \
  TREE_WALK_NEXT_

// The walk's scratch registers, and its node scaled to a byte offset.
#define TREE_WALK_LOCALS_(walk_node)                                                  \
  uint32_t walk_node_ = (walk_node) << 2;                                             \
  uint32_t* walk_cell_;                                                               \
  uint32_t walk_p_, walk_bound_, walk_t_

// walk_node walks down the tree at walk_tree until it reaches walk_end.
#define DECODE_TREE_WALK(walk_tree, walk_node, walk_end)                              \
  do {                                                                                \
    TREE_WALK_LOCALS_(walk_node);                                                     \
    asm goto(".set push\n\t.set noreorder\n"                                          \
             TREE_WALK_LAST_BIT_(1, 2, 3)                                             \
             "4:\n\t.set pop"                                                         \
             TREE_WALK_OPERANDS_                                                      \
             TREE_WALK_INPUTS_(walk_tree, walk_end));                                 \
    (walk_node) = walk_node_ >> 2;                                                    \
  } while (0)

// The same walk two bits to a round, one loop test per two bits: for
// walks of an even number of bits (a plain literal, from node 1).
#define DECODE_TREE_WALK_PAIRS(walk_tree, walk_node, walk_end)                        \
  do {                                                                                \
    TREE_WALK_LOCALS_(walk_node);                                                     \
    asm goto(".set push\n\t.set noreorder\n"                                          \
             TREE_WALK_BIT_(1, 2, 3) TREE_WALK_ZERO_                                  \
             "b       5f\n\t"                                                         \
             " sw     %[p], 0(%[cell])\n"                                             \
             "3:\t" TREE_WALK_ONE_                                                    \
             "addiu   %[node], %[node], 4\n\t"                                        \
             "sw      %[p], 0(%[cell])\n"                                             \
             TREE_WALK_LAST_BIT_(5, 6, 7)                                             \
             "4:\n\t.set pop"                                                         \
             TREE_WALK_OPERANDS_                                                      \
             TREE_WALK_INPUTS_(walk_tree, walk_end));                                 \
    (walk_node) = walk_node_ >> 2;                                                    \
  } while (0)

// The same walk, also adding walk_weight to walk_value for each 1;
// walk_weight doubles after every bit (1 at a reverse tree's first bit).
#define DECODE_REVERSE_TREE_WALK(walk_tree, walk_node, walk_end, walk_value, walk_weight) \
  do {                                                                                \
    TREE_WALK_LOCALS_(walk_node);                                                     \
    asm goto(".set push\n\t.set noreorder\n"                                          \
             TREE_WALK_BIT_(1, 2, 3) TREE_WALK_ZERO_                                  \
             "sw      %[p], 0(%[cell])\n\t"                                           \
             "sltu    %[t], %[node], %[end]\n\t"                                      \
             "bnez    %[t], 1b\n\t"                                                   \
             " sll    %[weight], %[weight], 1\n\t"                                    \
             "b       4f\n\t"                                                         \
             " nop\n"                                                                 \
             "3:\t" TREE_WALK_ONE_                                                    \
             "sw      %[p], 0(%[cell])\n\t"                                           \
             "addiu   %[node], %[node], 4\n\t"                                        \
             "addu    %[value], %[value], %[weight]\n\t"                              \
             "sltu    %[t], %[node], %[end]\n\t"                                      \
             "bnez    %[t], 1b\n\t"                                                   \
             " sll    %[weight], %[weight], 1\n"                                      \
             "4:\n\t.set pop"                                                         \
             TREE_WALK_OPERANDS_, [value] "+r"(walk_value), [weight] "+r"(walk_weight) \
             TREE_WALK_INPUTS_(walk_tree, walk_end));                                 \
    (walk_node) = walk_node_ >> 2;                                                    \
  } while (0)
// clang-format on
