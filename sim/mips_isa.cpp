/*
 * Translates register names to and from numbers and recognises single instruction words by their
 * bit fields. One table, in the numeric order of Reg, serves both reg_name and parse_reg. classify
 * picks out the words the board watches, while decode_memory_access reads direction, width, base
 * and offset from a load or store.
 */
#include "mips_isa.h"

#include <array>
#include <charconv>

namespace sim {
namespace {

constexpr std::array<std::string_view, reg_count> names = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
    "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
    "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};

constexpr uint32_t op_special = 0x00;
constexpr uint32_t op_regimm = 0x01;
constexpr uint32_t op_j = 0x02;
constexpr uint32_t op_beq = 0x04;
constexpr uint32_t op_cop0 = 0x10;
constexpr uint32_t op_cache = 0x2F;
constexpr uint32_t funct_sync = 0x0F;
constexpr uint32_t cop0_mt = 0x04;
constexpr uint32_t regimm_bgez = 0x01;
constexpr uint32_t ehb_word = 0x000000C0;
constexpr uint32_t offset_self = 0xFFFF;  // branch offset -1: back onto the branch

}  // namespace

std::string_view reg_name(Reg r) { return names[index(r)]; }

std::optional<Reg> parse_reg(std::string_view name) {
  if (!name.empty() && name.front() == '$') name.remove_prefix(1);
  // The table knows register 30 only as fp, so its other name needs a case of its own.
  if (name == "s8") return Reg::fp;
  for (int i = 0; i < reg_count; ++i) {
    if (names[i] == name) return static_cast<Reg>(i);
  }
  // The r is dropped only after the table search, because ra starts with it too and would be left
  // as a, which is no number.
  if (!name.empty() && name.front() == 'r') name.remove_prefix(1);
  int n = -1;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  // The end test refuses trailing text such as 4x, and n >= 0 is needed because from_chars accepts
  // a minus sign.
  if (ec == std::errc() && end == name.data() + name.size() && n >= 0 && n < reg_count) {
    return static_cast<Reg>(n);
  }
  return std::nullopt;
}

Watched classify(uint32_t w, uint32_t address) {
  switch (opcode(w)) {
    case op_cache: return Watched::cache;
    case op_special:
      if (w == ehb_word) return Watched::ehb;
      // The mask ignores bits 6 to 10, the stype field, so each kind of sync matches.
      if ((w & 0xFFFFF83F) == funct_sync) return Watched::sync;
      return Watched::none;
    case op_cop0:
      // Bits 3 to 10 must be zero; the low three bits, sel, may hold any value.
      if (rs(w) == cop0_mt && (w & 0x7F8) == 0) return Watched::mtc0;
      return Watched::none;
    case op_beq:
      if (rs(w) == rt(w) && (w & 0xFFFF) == offset_self) return Watched::halt;
      return Watched::none;
    case op_regimm:
      if (rs(w) == 0 && rt(w) == regimm_bgez && (w & 0xFFFF) == offset_self) return Watched::halt;
      return Watched::none;
    // The word 0x08000400 at 0x80001000 gives 0x80000000 | 0x1000, its own address, and so is a
    // halt; elsewhere the same word is an ordinary jump.
    case op_j: {
      // j keeps the top four bits of the delay slot's address.
      const uint32_t target = ((address + 4) & 0xF0000000) | ((w & 0x03FFFFFF) << 2);
      return target == address ? Watched::halt : Watched::none;
    }
    default: return Watched::none;
  }
}

// For 0x8FA4FFFC, lw a0, -4(sp), the result is a 4-byte load with base 29 and offset -4.
std::optional<MemoryAccess> decode_memory_access(uint32_t w) {
  uint32_t size = 0;
  bool store = false;
  // clang-format off
  switch (opcode(w)) {
    case 0x20: case 0x24: size = 1; break;                      // lb, lbu
    case 0x21: case 0x25: size = 2; break;                      // lh, lhu
    case 0x22: case 0x23: case 0x26: case 0x30: size = 4; break;  // lwl, lw, lwr, ll
    case 0x28: size = 1; store = true; break;                   // sb
    case 0x29: size = 2; store = true; break;                   // sh
    case 0x2A: case 0x2B: case 0x2E: case 0x38:                 // swl, sw, swr, sc
      size = 4; store = true; break;
    case 0x31: size = 4; break;                                 // lwc1
    case 0x35: size = 8; break;                                 // ldc1
    case 0x39: size = 4; store = true; break;                   // swc1
    case 0x3D: size = 8; store = true; break;                   // sdc1
    default: return std::nullopt;
  }
  // clang-format on
  return MemoryAccess{store, size, rs(w), simm16(w)};
}

}  // namespace sim
