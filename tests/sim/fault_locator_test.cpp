// Finding the faulting instruction in a block, on hand-assembled words.
#include <gtest/gtest.h>

#include <vector>

#include "sim/fault_locator.h"

namespace {

using sim::Reg;

constexpr uint32_t block_start = 0x80001000;

constexpr uint32_t i_type(uint32_t op, Reg rs, Reg rt, int16_t imm) {
  return op << 26 | uint32_t(sim::index(rs)) << 21 | uint32_t(sim::index(rt)) << 16 | uint16_t(imm);
}
constexpr uint32_t addiu(Reg rt, Reg rs, int16_t imm) { return i_type(0x09, rs, rt, imm); }
constexpr uint32_t lh(Reg rt, int16_t off, Reg base) { return i_type(0x21, base, rt, off); }
constexpr uint32_t lwl(Reg rt, int16_t off, Reg base) { return i_type(0x22, base, rt, off); }
constexpr uint32_t lw(Reg rt, int16_t off, Reg base) { return i_type(0x23, base, rt, off); }
constexpr uint32_t sb(Reg rt, int16_t off, Reg base) { return i_type(0x28, base, rt, off); }
constexpr uint32_t swl(Reg rt, int16_t off, Reg base) { return i_type(0x2A, base, rt, off); }
constexpr uint32_t sw(Reg rt, int16_t off, Reg base) { return i_type(0x2B, base, rt, off); }
constexpr uint32_t syscall = 0x0000000C;
constexpr uint32_t break_ = 0x0000000D;

sim::Registers registers() {
  sim::Registers gpr{};
  gpr[sim::index(Reg::t0)] = 0x80100000;
  gpr[sim::index(Reg::a0)] = 0x80200000;
  gpr[sim::index(Reg::a1)] = 0x80300000;
  gpr[sim::index(Reg::a2)] = 0x80400001;
  return gpr;
}

uint32_t at(int index) { return block_start + 4 * index; }

TEST(FaultLocator, FindsTheLoadOrStoreThatReachesTheAddress) {
  const std::vector<uint32_t> words = {
      addiu(Reg::t0, Reg::t0, 4),  // 0: no access
      lw(Reg::t1, 0, Reg::t0),     // 1: load 0x80100000
      sw(Reg::t1, 8, Reg::a0),     // 2: store 0x80200008
      swl(Reg::t2, 3, Reg::a1),    // 3: store 0x80300003, unaligned
      sb(Reg::t3, -1, Reg::a2),    // 4: store 0x80400000 (negative offset)
      lw(Reg::t4, 0, Reg::t0),     // 5: load 0x80100000 again
      sw(Reg::t5, 0, Reg::a1),     // 6: store 0x80300000
  };
  const sim::CodeBlock block{block_start, words};
  struct Case {
    uint32_t address;
    bool is_store;
    uint32_t pc;
  };
  const Case cases[] = {
      {0x80100000, false, at(1)},  // the first of two matching loads
      {0x80200008, true, at(2)},
      {0x80200008, false, block_start},  // a load never stands for a store's address
      {0x80100000, true, block_start},   // nor the other way round
      {0x80300003, true, at(3)},
      {0x80300000, true, at(6)},  // an exact match beats an earlier one in the same word
      {0x80300002, true, at(3)},  // no exact match: the first access to the word
      {0x80400000, true, at(4)},
      {0x80500000, true, block_start},  // nothing: the block's start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << c.address << (c.is_store ? " store" : " load"));
    EXPECT_EQ(sim::access_pc(block, registers(), c.address, c.is_store), c.pc);
  }
  EXPECT_EQ(sim::access_pc({block_start, {}}, registers(), 0x80100000, false), block_start);
}

TEST(FaultLocator, FindsTheInstructionThatRaisedTheException) {
  const std::vector<uint32_t> words = {
      lw(Reg::t1, 0, Reg::t0),   // 0: aligned load
      lwl(Reg::t2, 1, Reg::t0),  // 1: unaligned, but lwl takes any address
      sw(Reg::t1, 4, Reg::a0),   // 2: aligned store
      lh(Reg::t3, 1, Reg::t0),   // 3: misaligned halfword load
      sw(Reg::t4, 2, Reg::a0),   // 4: misaligned word store
      syscall,                   // 5
      break_,                    // 6
  };
  const sim::CodeBlock block{block_start, words};
  struct Case {
    int exception;
    uint32_t pc;
  };
  const Case cases[] = {
      {sim::excp_address_load, at(3)},
      {sim::excp_address_store, at(4)},
      {sim::excp_syscall, at(5)},
      {sim::excp_break, at(6)},
      {20, block_start},  // reserved instruction: nothing to look for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::exception_name(c.exception));
    EXPECT_EQ(sim::exception_pc(block, registers(), c.exception), c.pc);
  }
  const std::vector<uint32_t> aligned = {lw(Reg::t1, 0, Reg::t0), lwl(Reg::t2, 1, Reg::t0)};
  EXPECT_EQ(sim::exception_pc({block_start, aligned}, registers(), sim::excp_address_load),
            block_start);
}

}  // namespace
