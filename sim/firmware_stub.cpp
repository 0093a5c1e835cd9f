/*
 * Assembles two short MIPS programs as lists of instruction words, without running them. The
 * encoders place register numbers and immediates into fixed opcodes, and the two builders append
 * their words in execution order. Both build constants with load_constant; the stub ends in a
 * jump, while the probe simply stops after its last store.
 */
#include "firmware_stub.h"

namespace sim {
namespace {

constexpr uint32_t lui(Reg t, uint32_t imm) { return 0x3C000000 | index(t) << 16 | (imm & 0xFFFF); }
constexpr uint32_t ori(Reg t, Reg s, uint32_t imm) {
  return 0x34000000 | index(s) << 21 | index(t) << 16 | (imm & 0xFFFF);
}
constexpr uint32_t mtc0(Reg t, uint32_t cp0_reg) {
  return 0x40800000 | index(t) << 16 | cp0_reg << 11;
}
constexpr uint32_t mfc0(Reg t, uint32_t cp0_reg) {
  return 0x40000000 | index(t) << 16 | cp0_reg << 11;
}
// The cast to 16 bits keeps a negative offset from spilling ones into the register fields: -4
// becomes 0xFFFC.
constexpr uint32_t sw(Reg t, int16_t offset, Reg base) {
  return 0xAC000000 | index(base) << 21 | index(t) << 16 | static_cast<uint16_t>(offset);
}
constexpr uint32_t jr(Reg s) { return index(s) << 21 | 0x08; }
constexpr uint32_t ehb = 0x000000C0;
constexpr uint32_t nop = 0;

// CP0 register numbers.
constexpr uint32_t cp0_bad_vaddr = 8;
constexpr uint32_t cp0_count = 9;
constexpr uint32_t cp0_compare = 11;
constexpr uint32_t cp0_status = 12;
constexpr uint32_t cp0_cause = 13;
constexpr uint32_t cp0_epc = 14;
constexpr uint32_t cp0_watch_lo = 18;
constexpr uint32_t cp0_watch_hi = 19;

// ori does not sign-extend, so the halves need no correction: 0x80018000 becomes lui 0x8001, then
// ori 0x8000. ori's own mask drops the upper half of value.
void load_constant(std::vector<uint32_t>& code, Reg r, uint32_t value) {
  code.push_back(lui(r, value >> 16));
  code.push_back(ori(r, r, value));
}

}  // namespace

FirmwareSetup default_firmware_setup() {
  FirmwareSetup s{};
  s.status = 0x0040FF05;
  s.cause = 0x00800000;
  s.watch_lo = 0x12345678;
  s.watch_hi = 0x40AB0FF8;
  s.set(Reg::a0, 0xA0A0A0A0);
  s.set(Reg::a1, 0xA1A1A1A1);
  s.set(Reg::a2, 0xA2A2A2A2);
  s.set(Reg::a3, 0xA3A3A3A3);
  // Each step adds 1 to all four bytes, so s3 gets 0x53535353.
  for (int i = 0; i < 8; ++i)
    s.set(static_cast<Reg>(index(Reg::s0) + i), 0x50505050u + 0x01010101u * i);
  s.set(Reg::fp, 0xF8F8F8F8);
  s.set(Reg::gp, 0x6A6A6A6A);
  s.set(Reg::k0, 0xC0C0C0C0);
  s.set(Reg::k1, 0xC1C1C1C1);
  return s;
}

std::vector<uint32_t> firmware_stub_code(const FirmwareSetup& setup, uint32_t entry) {
  std::vector<uint32_t> code;
  const std::pair<uint32_t, uint32_t> cp0[] = {
      {cp0_status, setup.status},
      {cp0_cause, setup.cause},
      {cp0_watch_lo, setup.watch_lo},
      {cp0_watch_hi, setup.watch_hi},
  };
  // CP0 comes first because its values pass through at; a value chosen for at is loaded later and
  // survives.
  for (auto [reg, value] : cp0) {
    load_constant(code, Reg::at, value);
    code.push_back(mtc0(Reg::at, reg));
  }
  // Clears the execution hazard, so the CP0 writes have taken effect before the next instruction
  // runs.
  code.push_back(ehb);
  // Starts at 1 because register 0 cannot be changed. t9 is skipped even if set, since it must
  // carry the entry.
  for (int i = 1; i < reg_count; ++i) {
    const Reg r = static_cast<Reg>(i);
    if (r != Reg::t9 && setup.gpr[i]) load_constant(code, r, *setup.gpr[i]);
  }
  load_constant(code, Reg::t9, entry);
  code.push_back(jr(Reg::t9));
  // Fills the jump's delay slot, which executes before the first instruction at the entry.
  code.push_back(nop);
  return code;
}

std::vector<uint32_t> cp0_probe_code(uint32_t scratch) {
  // Must list the registers in Cp0Slot's order, since the slot number gives the store offset:
  // count is slot 4, at scratch + 16.
  constexpr uint32_t order[cp0_slot_count] = {cp0_status, cp0_cause,   cp0_watch_lo, cp0_watch_hi,
                                              cp0_count,  cp0_compare, cp0_epc,      cp0_bad_vaddr};
  std::vector<uint32_t> code;
  load_constant(code, Reg::k0, scratch);
  for (uint32_t slot = 0; slot < cp0_slot_count; ++slot) {
    code.push_back(mfc0(Reg::k1, order[slot]));
    code.push_back(sw(Reg::k1, static_cast<int16_t>(4 * slot), Reg::k0));
  }
  return code;
}

}  // namespace sim
