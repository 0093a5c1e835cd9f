/*
 * Runs MIPS code on a Unicorn engine set up as one board: RAM at 0, a UART page and a small ROM. A
 * run installs the hooks it needs, starts the engine and lets the first hook that wants to end it
 * record a reason; that reason is then turned into an outcome. Hooks also log cache, barrier and
 * CP0 instructions, count instructions and check stores. Because the engine's pc is unreliable
 * inside hooks, faults are located by searching the block entered last. CP0 is read by running
 * code in the ROM, with the hooks silenced by a flag.
 */
#include "board_sim.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace sim {
namespace {

constexpr uint32_t page_size = 0x1000;
constexpr uint32_t rom_size = page_size;
constexpr uint32_t call_stack_reserve = 256;
// An address the pc never takes, so uc_emu_start only ends through a hook.
constexpr uint64_t never_reached = 0xFFFFFFFF;

// A branch with offset -1, counted in words from the next instruction, so it jumps to itself.
constexpr uint32_t b_self = 0x1000FFFF;

// QEMU's MIPS exception numbers, as the engine passes them to UC_HOOK_INTR.
constexpr int excp_adel = 12;
constexpr int excp_ades = 13;
constexpr int excp_syscall = 17;
constexpr int excp_break = 18;

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

std::string exception_name(int n) {
  switch (n) {
    case 12: return "address error on load or fetch";
    case 13: return "address error on store";
    case 15: return "bus error on fetch";
    case 17: return "syscall";
    case 18: return "break";
    case 19: return "coprocessor unusable";
    case 20: return "reserved instruction";
    case 21: return "integer overflow";
    case 22: return "trap";
    case 23: return "floating-point exception";
    case 26: return "TLB miss on load or fetch";
    case 27: return "TLB miss on store";
    case 28: return "bus error on data access";
    default: return "exception " + std::to_string(n);
  }
}

// Subtracting instead of computing start + size keeps the test right for a block that ends at the
// top of the address space.
bool in_block(uint32_t pc, uint32_t start, uint32_t size) { return pc >= start && pc - start < size; }

// The alignment an access must have to avoid an address error. The left and right halves of an
// unaligned access take any address; other accesses need their own size.
uint32_t access_alignment(uint32_t word, const MemoryAccess& access) {
  switch (opcode(word)) {
    case 0x22: case 0x26: case 0x2A: case 0x2E: return 1;  // lwl, lwr, swl, swr
    default: return access.size;
  }
}

}  // namespace

std::string_view outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::stopped: return "stopped";
    case Outcome::halted: return "halted";
    case Outcome::hung: return "hung";
    case Outcome::fault: return "fault";
  }
  return "?";
}

std::string_view fault_kind_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::none: return "none";
    case FaultKind::read_unmapped: return "read of unmapped memory";
    case FaultKind::write_unmapped: return "write to unmapped memory";
    case FaultKind::fetch_unmapped: return "fetch from unmapped memory";
    case FaultKind::read_protected: return "read of protected memory";
    case FaultKind::write_protected: return "write to protected memory";
    case FaultKind::fetch_protected: return "fetch from protected memory";
    case FaultKind::exception: return "CPU exception";
    case FaultKind::write_guard: return "guarded write";
    case FaultKind::engine: return "emulator error";
  }
  return "?";
}

// Before the run the link address does not hold the code yet, so its range is scanned through the
// bytes at the entry, which the loader will copy there. An image entered at its link address needs
// one range.
std::vector<CodeRange> default_code_ranges(const BoardConfig& board, uint32_t entry, uint32_t span) {
  std::vector<CodeRange> ranges = {{entry, span, std::nullopt}};
  if (entry != board.link_address) ranges.push_back({board.link_address, span, entry});
  return ranges;
}

// The engine's callbacks, turned into calls on the board they were added for.
struct HookGlue {
  // The user pointer is the Board that added the hook, so a Board must stay at the same address
  // while its engine exists.
  static Board& board(void* user) { return *static_cast<Board*>(user); }

  static uint64_t uart_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    Board& b = board(user);
    // The engine passes offsets from the start of the mapped page, while the UART counts from its
    // first register. With registers at page offset 0xC00, offset 0xC14 becomes 0x14.
    return b.uart_.read(static_cast<uint32_t>(offset) - (b.config_.uart_physical % page_size), size);
  }

  static void uart_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    Board& b = board(user);
    b.uart_.write(static_cast<uint32_t>(offset) - (b.config_.uart_physical % page_size), size,
                  static_cast<uint32_t>(value));
  }

  static void on_block(uc_engine* uc, uint64_t address, uint32_t size, void* user) {
    Board& b = board(user);
    if (b.probing_) return;
    b.block_start_ = static_cast<uint32_t>(address);
    b.block_size_ = size;
    b.block_known_ = true;
    // The whole block is counted on entry, before it is known how much of it will run; run() takes
    // the rest off at the end.
    b.instructions_ += size / 4;
    // The budget applies to this run, while the counter goes on across runs. With a budget of 100
    // and 96 counted, entering a block of 8 gives 104 and stops the run.
    if (b.budget_ != 0 && b.instructions_ - b.run_start_count_ > b.budget_) {
      b.reason_ = Board::StopReason::budget;
      uc_emu_stop(uc);
    }
  }

  static void on_watched(uc_engine* uc, uint64_t address, uint32_t, void* user) {
    Board& b = board(user);
    if (b.probing_ || b.stop_address_ == address) return;  // the stop hook handles its own address
    at_watched(uc, b, static_cast<uint32_t>(address));
  }

  static void on_stop(uc_engine* uc, uint64_t address, uint32_t, void* user) {
    Board& b = board(user);
    if (b.probing_) return;
    // With a skip of 2 the third arrival stops the run. Earlier arrivals still have to be logged
    // or halt if the address is also watched, since on_watched leaves this address alone.
    if (++b.arrivals_ > b.skip_) {
      b.reason_ = Board::StopReason::stop_address;
      uc_emu_stop(uc);
    } else if (b.watched_.count(static_cast<uint32_t>(address)) != 0) {
      at_watched(uc, b, static_cast<uint32_t>(address));
    }
  }

  // The word is classified again as it executes: the scan may have looked
  // at bytes that were later replaced (a copy that went wrong, a kernel
  // decoded over the loader's first home).
  static void at_watched(uc_engine* uc, Board& b, uint32_t pc) {
    uint32_t word = 0;
    if (uc_mem_read(uc, pc, &word, sizeof word) != UC_ERR_OK) return;
    // The hook runs before the instruction does, so the register values logged below are the ones
    // it is about to use.
    const Watched kind = classify(word, pc);
    switch (kind) {
      case Watched::none:
        return;
      case Watched::halt:
        b.reason_ = Board::StopReason::halt;
        uc_emu_stop(uc);
        return;
      case Watched::cache:
        // The rt field of a cache instruction is its operation code, and the address is base plus
        // signed offset.
        b.code_log_.push_back({kind, pc, rt(word), 0, b.reg(static_cast<Reg>(rs(word))) + simm16(word)});
        return;
      case Watched::sync:
        // Bits 6 to 10 of a sync hold its type.
        b.code_log_.push_back({kind, pc, (word >> 6) & 31, 0, 0});
        return;
      case Watched::ehb:
        b.code_log_.push_back({kind, pc, 0, 0, 0});
        return;
      case Watched::mtc0:
        // Logs the CP0 register number, its select field from the low three bits, and the value
        // about to be written.
        b.code_log_.push_back({kind, pc, rd(word), word & 7, b.reg(static_cast<Reg>(rt(word)))});
        return;
    }
  }

  static bool on_write(uc_engine* uc, uc_mem_type, uint64_t address, int size, int64_t value, void* user) {
    Board& b = board(user);
    const uint32_t a = static_cast<uint32_t>(address);
    // UART registers are not memory the guard covers, so stores to that page are let through. So
    // are the stores of the CP0 probe, which are the emulator's own.
    if (b.probing_ || to_physical(a) / page_size == b.config_.uart_physical / page_size) return true;
    if (b.guard_.permits(a, static_cast<uint32_t>(size))) return true;
    // The counter includes hits beyond max_guard_hits, so it can exceed the number of hits kept in
    // the list.
    ++b.guard_hit_count_;
    const GuardHit hit{a, static_cast<uint32_t>(size), static_cast<uint32_t>(value), b.find_access_pc(a, true)};
    if (b.guard_hits_.size() < Board::max_guard_hits) b.guard_hits_.push_back(hit);
    // A reason that is already set stays, so the fault describes the first event that ended the
    // run.
    if (b.guard_stops_ && b.reason_ == Board::StopReason::none) {
      b.reason_ = Board::StopReason::guard;
      b.fault_ = {FaultKind::write_guard, hit.pc, a, hit.size, -1,
                  "guarded write of " + std::to_string(size) + " bytes to " + hex(a) + " at pc " + hex(hit.pc)};
      uc_emu_stop(uc);
    }
    return true;
  }

  static bool on_invalid(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
    Board& b = board(user);
    // A fault inside the CP0 probe is not the guest's; the engine's error code reaches read_cp0,
    // which throws.
    if (b.probing_) return false;
    const uint32_t a = static_cast<uint32_t>(address);
    FaultKind kind = FaultKind::engine;
    switch (type) {
      case UC_MEM_READ_UNMAPPED: kind = FaultKind::read_unmapped; break;
      case UC_MEM_WRITE_UNMAPPED: kind = FaultKind::write_unmapped; break;
      case UC_MEM_FETCH_UNMAPPED: kind = FaultKind::fetch_unmapped; break;
      case UC_MEM_READ_PROT: kind = FaultKind::read_protected; break;
      case UC_MEM_WRITE_PROT: kind = FaultKind::write_protected; break;
      case UC_MEM_FETCH_PROT: kind = FaultKind::fetch_protected; break;
      default: break;
    }
    const bool fetch = kind == FaultKind::fetch_unmapped || kind == FaultKind::fetch_protected;
    const bool store = kind == FaultKind::write_unmapped || kind == FaultKind::write_protected;
    // A failed fetch has no load or store to look for: the address that could not be fetched is
    // itself the pc.
    const uint32_t pc = fetch ? a : b.find_access_pc(a, store);
    b.reason_ = Board::StopReason::memory;
    b.fault_ = {kind, pc, a, static_cast<uint32_t>(size), -1,
                std::string(fault_kind_name(kind)) + " at " + hex(a) + " (" + std::to_string(size) +
                    " bytes) by pc " + hex(pc)};
    // Returning false tells the engine that the access was not repaired, which ends emulation with
    // an error.
    return false;
  }

  static void on_interrupt(uc_engine* uc, uint32_t number, void* user) {
    Board& b = board(user);
    // Comes before the probing test so that an exception inside the CP0 probe ends the probe too.
    // With this hook installed the engine would otherwise carry on after the exception.
    uc_emu_stop(uc);
    if (b.probing_) return;
    const int n = static_cast<int>(number);
    const uint32_t pc = b.find_exception_pc(n);
    b.reason_ = Board::StopReason::exception;
    b.fault_ = {FaultKind::exception, pc, 0, 0, n, exception_name(n) + " at pc " + hex(pc)};
  }
};

Board::Board(const BoardConfig& config) : config_(config), uart_(config.uart_spacing) {
  uc_engine* uc = nullptr;
  check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc), "uc_open");
  uc_ = uc;
  // A destructor does not run for an object whose constructor throws, so the engine has to be
  // closed here.
  try {
    // Must precede the first mapping: the engine initialises itself lazily at that point, and the
    // CPU model is fixed from then on.
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_74KF), "selecting the 74Kf");
    map_board();
  } catch (...) {
    uc_close(uc_);
    throw;
  }
}

Board::~Board() { uc_close(uc_); }

void Board::check(int err, const char* what) const {
  if (err != UC_ERR_OK) {
    throw std::runtime_error(std::string(what) + ": " + uc_strerror(static_cast<uc_err>(err)));
  }
}

void Board::map_board() {
  const uint32_t uart_page = config_.uart_physical & ~(page_size - 1);
  // RAM is mapped from physical 0 upward, so it may reach the UART's page but not overlap it. The
  // engine maps whole pages.
  if (config_.ram_size == 0 || config_.ram_size % page_size != 0 || config_.ram_size > uart_page) {
    throw std::invalid_argument("RAM size " + hex(config_.ram_size) + " must be whole pages below the UART");
  }
  check(uc_mem_map(uc_, 0, config_.ram_size, UC_PROT_ALL), "mapping RAM");
  check(uc_mmio_map(uc_, uart_page, page_size, HookGlue::uart_read, this, HookGlue::uart_write, this),
        "mapping the UART");
  // Stores by the guest fault here, while uc_mem_write from the host still works; the probe, the
  // return trap and the firmware stub are written that way.
  check(uc_mem_map(uc_, rom_physical, rom_size, UC_PROT_READ | UC_PROT_EXEC), "mapping the ROM");
  // The probe cannot store its results in the ROM page, so it gets a writable page of its own.
  check(uc_mem_map(uc_, to_physical(rom_scratch), page_size, UC_PROT_READ | UC_PROT_WRITE),
        "mapping the ROM scratch page");

  const std::vector<uint32_t> probe = cp0_probe_code(rom_scratch);
  check(uc_mem_write(uc_, to_physical(rom_cp0_probe), probe.data(), probe.size() * 4), "writing the ROM");
  // The branch to itself has a delay slot, filled by the zero word, a nop. call() uses this place
  // as the return address and stops there.
  const uint32_t trap[] = {b_self, 0};
  check(uc_mem_write(uc_, to_physical(rom_return_address), trap, sizeof trap), "writing the ROM");

  // The handles are not kept because these two hooks stay for the engine's lifetime. A begin above
  // the end, 1 and 0, makes a hook cover the whole address space.
  uc_hook h = 0;
  check(uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(HookGlue::on_invalid), this, 1, 0),
        "adding the fault hook");
  check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(HookGlue::on_interrupt), this, 1, 0),
        "adding the exception hook");
}

// --- memory and registers ---------------------------------------------------

void Board::write_memory(uint32_t address, std::span<const uint8_t> bytes) {
  const uint64_t phys = to_physical(address);
  // The sum is 64-bit and cannot wrap. Addresses outside RAM, such as the UART and the ROM, are
  // refused.
  if (phys + bytes.size() > config_.ram_size) {
    throw std::runtime_error("write of " + std::to_string(bytes.size()) + " bytes at " + hex(address) +
                             " leaves RAM");
  }
  check(uc_mem_write(uc_, phys, bytes.data(), bytes.size()), "writing memory");
}

std::vector<uint8_t> Board::read_memory(uint32_t address, uint32_t size) const {
  const uint64_t phys = to_physical(address);
  if (phys + size > config_.ram_size) {
    throw std::runtime_error("read of " + std::to_string(size) + " bytes at " + hex(address) + " leaves RAM");
  }
  std::vector<uint8_t> bytes(size);
  check(uc_mem_read(uc_, phys, bytes.data(), size), "reading memory");
  return bytes;
}

void Board::write_word(uint32_t address, uint32_t value) {
  // Stores the low byte first, whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  write_memory(address, bytes);
}

uint32_t Board::read_word(uint32_t address) const {
  const std::vector<uint8_t> b = read_memory(address, 4);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

void Board::fill_memory(uint32_t address, uint32_t size, uint8_t value) {
  write_memory(address, std::vector<uint8_t>(size, value));
}

uint32_t Board::reg(Reg r) const {
  uint32_t v = 0;
  check(uc_reg_read(uc_, UC_MIPS_REG_0 + index(r), &v), "reading a register");
  return v;
}

void Board::set_reg(Reg r, uint32_t value) {
  // Register zero is hardwired to 0 on MIPS, so a write to it has no effect.
  if (r == Reg::zero) return;
  check(uc_reg_write(uc_, UC_MIPS_REG_0 + index(r), &value), "writing a register");
}

uint32_t Board::pc() const {
  uint32_t v = 0;
  check(uc_reg_read(uc_, UC_MIPS_REG_PC, &v), "reading the pc");
  return v;
}

void Board::set_pc(uint32_t value) { check(uc_reg_write(uc_, UC_MIPS_REG_PC, &value), "writing the pc"); }

void Board::set_status(uint32_t value) {
  check(uc_reg_write(uc_, UC_MIPS_REG_CP0_STATUS, &value), "writing CP0 Status");
}

CpuState Board::cpu_state() {
  CpuState s;
  for (int i = 0; i < reg_count; ++i) s.gpr[i] = reg(static_cast<Reg>(i));
  s.pc = pc();
  check(uc_reg_read(uc_, UC_MIPS_REG_HI, &s.hi), "reading hi");
  check(uc_reg_read(uc_, UC_MIPS_REG_LO, &s.lo), "reading lo");
  // Comes last because it runs code on the engine, and the registers are captured by then. That is
  // also why this method is not const.
  s.cp0 = read_cp0();
  return s;
}

// The engine exposes only Status; the rest is read by running mfc0s in the
// ROM. k0, k1 and the pc are put back afterwards.
Cp0State Board::read_cp0() {
  const uint32_t saved_k0 = reg(Reg::k0);
  const uint32_t saved_k1 = reg(Reg::k1);
  const uint32_t saved_pc = pc();
  const size_t probe_words = cp0_probe_code(rom_scratch).size();
  // Silences the hooks, so the probe is neither counted nor logged and does not replace the block
  // that run() still needs for its instruction count.
  probing_ = true;
  // The end address is the one behind the last probe word; the engine stops on reaching it.
  const uc_err err = uc_emu_start(uc_, rom_cp0_probe, rom_cp0_probe + 4 * probe_words, 0, 0);
  probing_ = false;
  // Registers are restored before the error is checked, so a failed probe does not leave its own
  // values in them.
  set_reg(Reg::k0, saved_k0);
  set_reg(Reg::k1, saved_k1);
  set_pc(saved_pc);
  check(err, "reading CP0");

  uint32_t slots[cp0_slot_count] = {};
  check(uc_mem_read(uc_, to_physical(rom_scratch), slots, sizeof slots), "reading CP0");
  auto slot = [&](Cp0Slot s) { return slots[static_cast<uint32_t>(s)]; };
  return Cp0State{slot(Cp0Slot::status), slot(Cp0Slot::cause),   slot(Cp0Slot::watch_lo),
                  slot(Cp0Slot::watch_hi), slot(Cp0Slot::count), slot(Cp0Slot::compare),
                  slot(Cp0Slot::epc),      slot(Cp0Slot::bad_vaddr)};
}

// --- images and firmware ----------------------------------------------------

ElfImage Board::load_elf(std::span<const uint8_t> file, const std::string& name) {
  ElfImage image = parse_elf(file, name);
  for (const LoadSegment& s : image.segments) {
    // Checked against the size in memory, which may exceed the bytes in the file. Segments are
    // written one by one, so a failure at a later one leaves the earlier ones loaded.
    if (uint64_t{s.physical_address} + s.memory_size > config_.ram_size) {
      throw std::runtime_error(name + ": segment at " + hex(s.physical_address) + " does not fit in RAM");
    }
    write_memory(s.physical_address, s.bytes);
    // The rest of the segment is zeroed explicitly, since RAM may hold data from before. A segment
    // with 0x300 bytes in the file and 0x500 in memory gets 0x200 zero bytes from offset 0x300.
    if (s.memory_size > s.bytes.size()) {
      fill_memory(s.physical_address + static_cast<uint32_t>(s.bytes.size()),
                  s.memory_size - static_cast<uint32_t>(s.bytes.size()), 0);
    }
  }
  return image;
}

ElfImage Board::load_elf_file(const std::string& path) { return load_elf(read_file(path), path); }

void Board::load_raw(std::span<const uint8_t> image, uint32_t address) { write_memory(address, image); }

void Board::set_firmware(const FirmwareSetup& setup, uint32_t entry) {
  const std::vector<uint32_t> code = firmware_stub_code(setup, entry);
  // The stub starts at the reset vector and shares the page with the CP0 probe, which it must not
  // overwrite.
  if (code.size() * 4 > rom_cp0_probe - reset_vector) throw std::logic_error("firmware stub too large");
  check(uc_mem_write(uc_, rom_physical, code.data(), code.size() * 4), "writing the firmware stub");
  entry_ = entry;
  // The engine may still hold code translated from an earlier stub.
  translations_stale_ = true;
}

// --- observation --------------------------------------------------------------

void Board::set_code_ranges(std::vector<CodeRange> ranges) { code_ranges_ = std::move(ranges); }

void Board::scan_code_ranges(uint32_t first_pc) {
  // Without ranges of its own the board uses the default ones, based on the firmware's entry or,
  // if no firmware was set, on the pc where the run starts.
  const std::vector<CodeRange> ranges =
      code_ranges_ ? *code_ranges_ : default_code_ranges(config_, entry_.value_or(first_pc));
  for (const CodeRange& r : ranges) {
    // Instructions lie on multiples of 4, so a range is rounded up at its start. From 0x80001002
    // with size 16 the scan starts at 0x80001004, has 14 bytes left and looks at 12.
    const uint32_t start = (r.start + 3) & ~3u;
    if (r.size <= start - r.start) continue;
    // A copy is read at the same distance from its start, so source and destination stay in step.
    const uint32_t source = r.copy_of.value_or(r.start) + (start - r.start);
    // The inner minimum makes the room 0 for an address beyond RAM, where a plain subtraction
    // would wrap to a huge value.
    const uint64_t room = config_.ram_size - std::min<uint64_t>(config_.ram_size, to_physical(source));
    const uint64_t room_here = config_.ram_size - std::min<uint64_t>(config_.ram_size, to_physical(start));
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>({r.size - (start - r.start), room, room_here}));
    if (size < 4) continue;
    const std::vector<uint8_t> bytes = read_memory(source, size & ~3u);
    for (uint32_t off = 0; off + 4 <= bytes.size(); off += 4) {
      const uint32_t word = uint32_t{bytes[off]} | uint32_t{bytes[off + 1]} << 8 |
                            uint32_t{bytes[off + 2]} << 16 | uint32_t{bytes[off + 3]} << 24;
      // The word comes from the source but is classified and watched at the address where it will
      // execute.
      if (classify(word, start + off) != Watched::none) watch(start + off);
    }
  }
}

void Board::watch(uint32_t address) {
  // Ranges are scanned again on each run; without this test an address would get a second hook and
  // its instructions would be logged twice.
  if (!watched_.insert(address).second) return;
  uc_hook h = 0;
  check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(HookGlue::on_watched), this, address, address),
        "adding a code hook");
  translations_stale_ = true;
}

void Board::place_stop_hook(std::optional<uint32_t> address) {
  // Leaving an unchanged hook in place also spares the retranslation that a change costs.
  if (address == stop_address_) return;
  if (stop_address_) check(uc_hook_del(uc_, stop_hook_), "removing the stop hook");
  stop_address_ = address;
  if (address) {
    uc_hook h = 0;
    check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(HookGlue::on_stop), this, *address, *address),
          "adding the stop hook");
    stop_hook_ = h;
  }
  translations_stale_ = true;
}

void Board::use_block_hook(bool on) {
  // A handle of 0 means that the hook is not installed, so asking for the present state changes
  // nothing and keeps the translations.
  if (on == (block_hook_ != 0)) return;
  if (on) {
    uc_hook h = 0;
    check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(HookGlue::on_block), this, 1, 0),
          "adding the block hook");
    block_hook_ = h;
  } else {
    check(uc_hook_del(uc_, block_hook_), "removing the block hook");
    block_hook_ = 0;
  }
  translations_stale_ = true;
}

void Board::use_write_hook(bool on) {
  if (on == (write_hook_ != 0)) return;
  if (on) {
    uc_hook h = 0;
    check(uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(HookGlue::on_write), this, 1, 0),
          "adding the write hook");
    write_hook_ = h;
  } else {
    check(uc_hook_del(uc_, write_hook_), "removing the write hook");
    write_hook_ = 0;
  }
  translations_stale_ = true;
}

// Hooks are compiled into the translated code, so code translated before a
// hook changed must be translated again. Dropping the translations of RAM
// and ROM page by page is cheap; a whole flush would clear the engine's
// entire 1 GiB code buffer.
void Board::flush_translations() {
  // These are virtual addresses: code in RAM is expected to run through KSEG0.
  check(uc_ctl_remove_cache(uc_, uint64_t{kseg0_base}, uint64_t{kseg0_base} + config_.ram_size),
        "dropping translations of RAM");
  check(uc_ctl_remove_cache(uc_, uint64_t{reset_vector}, uint64_t{reset_vector} + rom_size),
        "dropping translations of the ROM");
  translations_stale_ = false;
}

void Board::set_write_guard(const WriteGuard& guard, bool stop_on_hit) {
  guard_ = guard;
  // Besides marking the guard as set, this makes run() install the block hook, which is needed to
  // find the instruction behind a hit.
  guard_on_ = true;
  guard_stops_ = stop_on_hit;
  guard_hits_.clear();
  guard_hit_count_ = 0;
  use_write_hook(true);
}

void Board::clear_write_guard() {
  // The hits collected so far are kept; they are dropped when the next guard is set.
  guard_on_ = false;
  use_write_hook(false);
}

// Memory hooks see a stale pc on this engine (the start of a block, or
// older), so the instruction is found in the block the block hook saw last:
// the first load or store there whose base + offset, with the registers as
// they are now, gives the address (the base registers of the instructions
// before it may have changed since, which could only make an earlier one
// match by accident). Without the block hook the engine's pc is returned.
uint32_t Board::find_access_pc(uint32_t address, bool is_store) const {
  if (!block_known_) return pc();
  // Second choice after an exact match: the first access to the same aligned word. An swl with
  // base + offset 0x80002003 still matches a reported address of 0x80002000. With neither, the
  // block's start is the answer.
  uint32_t same_word = 0;
  for (uint32_t off = 0; off < block_size_; off += 4) {
    uint32_t word = 0;
    if (uc_mem_read(uc_, block_start_ + off, &word, 4) != UC_ERR_OK) break;
    const auto access = decode_memory_access(word);
    if (!access || access->is_store != is_store) continue;
    const uint32_t ea = reg(static_cast<Reg>(access->base)) + access->offset;
    if (ea == address) return block_start_ + off;
    if (same_word == 0 && (ea & ~3u) == (address & ~3u)) same_word = block_start_ + off;
  }
  return same_word != 0 ? same_word : block_start_;
}

// The engine does not say where an exception was raised either; the usual
// ones are found in the current block by what raises them.
uint32_t Board::find_exception_pc(int exception) const {
  if (!block_known_) return pc();
  for (uint32_t off = 0; off < block_size_; off += 4) {
    uint32_t word = 0;
    if (uc_mem_read(uc_, block_start_ + off, &word, 4) != UC_ERR_OK) break;
    // Address errors are traced to the first load or store of the right direction whose address is
    // misaligned, such as an lw at an address ending in 2.
    if (exception == excp_adel || exception == excp_ades) {
      const auto access = decode_memory_access(word);
      if (!access || access->is_store != (exception == excp_ades)) continue;
      const uint32_t ea = reg(static_cast<Reg>(access->base)) + access->offset;
      if (ea % access_alignment(word, *access) != 0) return block_start_ + off;
    } else if (opcode(word) == 0 && ((exception == excp_syscall && (word & 0x3F) == 0x0C) ||
                                     (exception == excp_break && (word & 0x3F) == 0x0D))) {
      return block_start_ + off;
    }
  }
  // Also the answer for exceptions that the loop does not look for, such as integer overflow.
  return block_start_;
}

uint64_t Board::executed_in_current_block(uint32_t pc) const {
  // A pc outside the block means that control has left it, so the whole block counts as executed.
  // Inside, the instructions before the pc count: block start 0x80001000 and pc 0x8000100C give 3.
  if (!block_known_ || !in_block(pc, block_start_, block_size_)) return block_size_ / 4;
  return (pc - block_start_) / 4;
}

// --- run control ------------------------------------------------------------

RunResult Board::run(const RunOptions& options) {
  const uint32_t start = pc();
  // The scan and the hook changes below may each mark the translations stale, so the flush comes
  // after them and before the engine starts.
  scan_code_ranges(start);
  place_stop_hook(options.stop_at);
  // A write guard needs the block hook too, although nobody asked for a count, because the block
  // is what leads to the storing instruction.
  const bool counting = options.count_instructions || options.budget != 0 || guard_on_;
  use_block_hook(counting);
  if (translations_stale_) flush_translations();

  reason_ = StopReason::none;
  skip_ = options.skip;
  arrivals_ = 0;
  budget_ = options.budget;
  run_start_count_ = instructions_;
  // A block left from the previous run would lead the pc search and the count astray.
  block_known_ = false;
  fault_ = {};

  // The engine takes microseconds, hence the factor 1000; a timeout of 0 means no limit.
  const uc_err err = uc_emu_start(uc_, start, never_reached, uint64_t{options.timeout_ms} * 1000, 0);

  RunResult result;
  result.stop_arrivals = arrivals_;
  switch (reason_) {
    case StopReason::stop_address: result.outcome = Outcome::stopped; break;
    case StopReason::halt: result.outcome = Outcome::halted; break;
    case StopReason::budget: result.outcome = Outcome::hung; break;
    case StopReason::guard:
    case StopReason::memory:
    case StopReason::exception:
      result.outcome = Outcome::fault;
      result.fault = fault_;
      break;
    // No hook asked for the end, so either the time ran out or the engine gave up by itself. The
    // two are told apart by asking the engine about its timeout.
    case StopReason::none: {
      size_t timed_out = 0;
      uc_query(uc_, UC_QUERY_TIMEOUT, &timed_out);
      if (err == UC_ERR_OK && timed_out != 0) {
        result.outcome = Outcome::hung;
      } else {
        result.outcome = Outcome::fault;
        result.fault = {FaultKind::engine, pc(), 0, 0, -1,
                        std::string("the emulator stopped: ") + uc_strerror(err) + " at pc " + hex(pc())};
      }
      break;
    }
  }
  result.state = cpu_state();
  // The engine's pc may be stale after these two, so the one found in the block replaces it. This
  // has to happen before the count below, which relies on it.
  if (reason_ == StopReason::memory || reason_ == StopReason::exception) result.state.pc = fault_.pc;

  // If the last block has 8 instructions and the run stopped at its fourth, 3 were executed and 5
  // are taken off.
  if (counting && block_known_) {
    // The block hook counted the whole of the last block; take off what
    // never ran (the stopping instruction included).
    instructions_ -= block_size_ / 4 - executed_in_current_block(result.state.pc);
  }
  result.instructions = counting ? instructions_ - run_start_count_ : 0;
  return result;
}

RunResult Board::boot(const RunOptions& options) {
  if (!entry_) throw std::logic_error("boot() needs set_firmware() first");
  // Execution starts in the firmware stub and not at the image's entry.
  set_pc(reset_vector);
  return run(options);
}

CallResult Board::call(uint32_t routine, std::span<const uint32_t> args, const RunOptions& options,
                       std::optional<uint32_t> sp_value) {
  // MIPS passes the first four arguments in registers; more would have to go on the stack, which
  // is not set up here.
  if (args.size() > 4) throw std::invalid_argument("call() passes at most four arguments (a0..a3)");
  int i = 0;
  for (uint32_t a : args) set_reg(static_cast<Reg>(index(Reg::a0) + i++), a);
  set_reg(Reg::ra, rom_return_address);
  // The default stack starts 256 bytes below the end of RAM, because a MIPS callee may save its
  // register arguments above the sp it receives. With 128 MiB of RAM that is 0x87FFFF00.
  set_reg(Reg::sp, sp_value.value_or(to_kseg0(config_.ram_size - call_stack_reserve)));
  set_pc(routine);
  RunOptions o = options;
  // Replaces the caller's stop address and skip count: the call ends at the first arrival at the
  // return address.
  o.stop_at = rom_return_address;
  o.skip = 0;
  CallResult result{run(o), 0};
  // A return value only if the outcome is stopped; after a fault or a timeout it is whatever v0
  // held at that moment.
  result.v0 = result.run.state[Reg::v0];
  return result;
}

}  // namespace sim
