// Little-endian MIPS32 facts the emulated board needs: register names,
// segment arithmetic and the few instruction encodings it looks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

// General registers by number, named as in the o32 ABI.
// clang-format off
enum class Reg : uint8_t {
  zero, at, v0, v1, a0, a1, a2, a3,
  t0, t1, t2, t3, t4, t5, t6, t7,
  s0, s1, s2, s3, s4, s5, s6, s7,
  t8, t9, k0, k1, gp, sp, fp, ra,
};
// clang-format on
inline constexpr int reg_count = 32;

constexpr int index(Reg r) { return static_cast<int>(r); }
std::string_view reg_name(Reg r);
// Accepts "a0", "$a0", "$4", "r4", "s8" (= fp); nullopt for anything else.
std::optional<Reg> parse_reg(std::string_view name);

inline constexpr uint32_t kseg0_base = 0x80000000;
inline constexpr uint32_t kseg1_base = 0xA0000000;
inline constexpr uint32_t kseg2_base = 0xC0000000;

// KSEG0 and KSEG1 are windows onto the low 512 MiB; with Status.ERL set the
// core also maps KUSEG one to one, so other addresses below KSEG0 stay as
// they are. KSEG2/3 have no fixed translation and are returned unchanged.
constexpr uint32_t to_physical(uint32_t address) {
  if (address >= kseg0_base && address < kseg2_base) return address & 0x1FFFFFFF;
  return address;
}
constexpr uint32_t to_kseg0(uint32_t physical) { return kseg0_base | (physical & 0x1FFFFFFF); }
constexpr uint32_t to_kseg1(uint32_t physical) { return kseg1_base | (physical & 0x1FFFFFFF); }

// Instruction fields.
constexpr uint32_t opcode(uint32_t w) { return w >> 26; }
constexpr uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
constexpr uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
constexpr uint32_t rd(uint32_t w) { return (w >> 11) & 31; }
constexpr int32_t simm16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }

// The instructions the board watches: each is hooked at its own address only.
enum class Watched : uint8_t {
  none,
  cache,  // cache op, offset(base)
  sync,   // sync (any stype)
  ehb,    // execution hazard barrier (sll zero, zero, 3)
  mtc0,   // mtc0 rt, rd, sel
  halt,   // a branch or jump to itself: beq r, r, .  /  bgez zero, .  /  j .
};

// What the word at address is, for the board's purposes.
Watched classify(uint32_t word, uint32_t address);

// Data-access decoding, used to name the instruction behind a memory event.
struct MemoryAccess {
  bool is_store;
  uint32_t size;  // bytes (4 for the unaligned lwl/lwr/swl/swr family)
  uint32_t base;  // register number
  int32_t offset;
};
std::optional<MemoryAccess> decode_memory_access(uint32_t word);

}  // namespace sim
