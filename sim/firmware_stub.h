// The code the emulated board keeps in its boot ROM: the firmware's last
// steps before it enters the image (CP0 and general registers set to chosen
// values, then a jump to the entry), and a snippet that copies the CP0
// registers the engine cannot read directly into memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "mips_isa.h"

namespace sim {

struct FirmwareSetup {
  uint32_t status;
  uint32_t cause;
  uint32_t watch_lo;
  uint32_t watch_hi;
  // Registers the stub loads; unset ones keep whatever they held. t9 always
  // ends up holding the entry (the stub jumps through it), and at, unless
  // set, the WatchHi value (it carries the CP0 values).
  std::array<std::optional<uint32_t>, reg_count> gpr;

  void set(Reg r, uint32_t value) { gpr[index(r)] = value; }
};

// Distinctive values, so a test can tell "passed on" from "happened to be 0":
// a0..a3 = 0xA0A0A0A0..0xA3A3A3A3, s0..s7 = 0x50505050..0x57575757,
// fp = 0xF8F8F8F8, gp = 0x6A6A6A6A, k0 = 0xC0C0C0C0, k1 = 0xC1C1C1C1;
// Status 0x0040FF05 (BEV, IM7..0, ERL, IE), Cause 0x00800000 (IV),
// WatchLo 0x12345678, WatchHi 0x40AB0FF8 (G, ASID 0xAB, mask 0x1FF).
// ra and sp are left alone.
FirmwareSetup default_firmware_setup();

// Words of the stub: mtc0 Status, Cause, WatchLo, WatchHi (through at), ehb,
// the chosen general registers, then jr t9 to entry.
std::vector<uint32_t> firmware_stub_code(const FirmwareSetup& setup, uint32_t entry);

// CP0 registers the probe copies, in the order of the words it stores.
enum class Cp0Slot : uint32_t {
  status,
  cause,
  watch_lo,
  watch_hi,
  count,
  compare,
  epc,
  bad_vaddr,
  count_
};
inline constexpr uint32_t cp0_slot_count = static_cast<uint32_t>(Cp0Slot::count_);

// Words of the probe: k0 = scratch (a KSEG1 address), each register in
// Cp0Slot order stored through k1 at scratch + 4 * slot. Ends after its last
// store; the caller runs it up to code start + 4 * size and restores k0, k1.
std::vector<uint32_t> cp0_probe_code(uint32_t scratch);

}  // namespace sim
