/*
 * Drives the emulated core and turns the way each run ends into a RunResult. run() installs the
 * hooks, resets run_ and starts the engine; the hooks then record in run_ why the run should end,
 * and finish() translates that record into an outcome with registers and an instruction count.
 * boot() and call() only set registers and the pc before handing over to run(). Reading CP0 also
 * starts the engine, so run_.probing tells the hooks to leave the record of the real run alone.
 */
#include "board_sim.h"

#include <stdexcept>

#include "fault_locator.h"

namespace sim {
namespace {

// Bytes left free above the stack pointer that call() sets by default. With 0x08000000 bytes of
// RAM, sp becomes 0x87FFFF00 in KSEG0.
constexpr uint32_t call_stack_reserve = 256;
// An address the pc never takes, so a run only ends through a hook.
constexpr uint64_t never_reached = 0xFFFFFFFF;
// A branch with offset -1, counted in words from its delay slot, so it lands on itself.
constexpr uint32_t b_self = 0x1000FFFF;

}  // namespace

// The probe and the return trap are written once and have to stay in the ROM: read_cp0() runs the
// first, and call() returns to the second. The two fault hooks stay for the life of the board,
// unlike the others, which come and go with the runs and the guard.
Board::Board(const BoardConfig& config)
    : config_(config), uart_(config.uart_spacing), engine_(config_, uart_) {
  engine_.write(rom_cp0_probe, cp0_probe_code(rom_scratch));
  // The second word is a nop for the branch's delay slot.
  const uint32_t trap[] = {b_self, 0};
  engine_.write(rom_return_address, trap);
  fault_hooks_[0] = engine_.on_bad_access<&Board::at_bad_access>(this);
  fault_hooks_[1] = engine_.on_exception<&Board::at_exception>(this);
}

// --- memory and registers ---------------------------------------------------

void Board::write_word(uint32_t address, uint32_t value) {
  // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  write_memory(address, bytes);
}

uint32_t Board::read_word(uint32_t address) const {
  const std::vector<uint8_t> b = read_memory(address, 4);
  // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

void Board::fill_memory(uint32_t address, uint32_t size, uint8_t value) {
  write_memory(address, std::vector<uint8_t>(size, value));
}

CpuState Board::cpu_state() {
  CpuState s;
  s.gpr = engine_.registers();
  s.pc = engine_.pc();
  s.hi = engine_.hi();
  s.lo = engine_.lo();
  s.cp0 = read_cp0();
  return s;
}

// The engine exposes only Status; the rest is read by running mfc0s in the
// ROM. k0, k1 and the pc are put back afterwards.
Cp0State Board::read_cp0() {
  // The probe overwrites these registers and moves the pc. Saving them lets a caller inspect the
  // state and then go on with run() from the same place.
  const uint32_t saved_k0 = reg(Reg::k0);
  const uint32_t saved_k1 = reg(Reg::k1);
  const uint32_t saved_pc = pc();
  // Generates the code again just for its length, so the end address follows any change to the
  // probe.
  const uint32_t probe_words = static_cast<uint32_t>(cp0_probe_code(rom_scratch).size());
  run_.probing = true;
  const int err = engine_.start(rom_cp0_probe, rom_cp0_probe + 4 * probe_words);
  run_.probing = false;
  // Restored before err is looked at, so a failed probe also leaves the registers as they were.
  set_reg(Reg::k0, saved_k0);
  set_reg(Reg::k1, saved_k1);
  set_pc(saved_pc);
  if (err != 0) throw std::runtime_error("reading CP0: " + Engine::error_text(err));

  const std::vector<uint32_t> slots = engine_.read_words(rom_scratch, cp0_slot_count);
  if (slots.size() != cp0_slot_count)
    throw std::runtime_error("reading CP0: the scratch page is gone");
  auto slot = [&](Cp0Slot s) { return slots[static_cast<uint32_t>(s)]; };
  return Cp0State{slot(Cp0Slot::status),   slot(Cp0Slot::cause),    slot(Cp0Slot::watch_lo),
                  slot(Cp0Slot::watch_hi), slot(Cp0Slot::count),    slot(Cp0Slot::compare),
                  slot(Cp0Slot::epc),      slot(Cp0Slot::bad_vaddr)};
}

// --- images and firmware ----------------------------------------------------

ElfImage Board::load_elf(std::span<const uint8_t> file, const std::string& name) {
  ElfImage image = parse_elf(file, name);
  for (const LoadSegment& s : image.segments) {
    // Added in 64 bits, because 0xFFFFF000 + 0x2000 would wrap to 0x1000 and seem to fit. Segments
    // before a refused one have already been written.
    if (uint64_t{s.physical_address} + s.memory_size > config_.ram_size) {
      throw std::runtime_error(name + ": segment at " + hex_word(s.physical_address) +
                               " does not fit in RAM");
    }
    write_memory(s.physical_address, s.bytes);
    // Memory beyond the file's bytes must read as zero: with 0x300 bytes in the file and a memory
    // size of 0x500, 0x200 zeros follow at offset 0x300.
    if (s.memory_size > s.bytes.size()) {
      fill_memory(s.physical_address + static_cast<uint32_t>(s.bytes.size()),
                  s.memory_size - static_cast<uint32_t>(s.bytes.size()), 0);
    }
  }
  return image;
}

ElfImage Board::load_elf_file(const std::string& path) { return load_elf(read_file(path), path); }

void Board::set_firmware(const FirmwareSetup& setup, uint32_t entry) {
  const std::vector<uint32_t> code = firmware_stub_code(setup, entry);
  // The stub must end before the CP0 probe, which the constructor placed further up in the same
  // ROM.
  if (code.size() * 4 > rom_cp0_probe - reset_vector)
    throw std::logic_error("firmware stub too large");
  engine_.write(reset_vector, code);
  // Code already translated from an earlier stub must not run in place of the new words.
  engine_.drop_translations();
  // Allows boot(), and gives prepare_hooks() the address for its default code ranges.
  entry_ = entry;
}

void Board::set_write_guard(const WriteGuard& guard, bool stop_on_hit) {
  guard_.rules = guard;
  guard_.stops = stop_on_hit;
  guard_.hits.clear();
  guard_.count = 0;
  // A hook that is already in place reads the new rules from guard_, so it is kept.
  // clear_write_guard() drops only the hook; the hits stay readable until the next guard is set.
  if (!guard_.hook) guard_.hook = engine_.on_write<&Board::at_write>(this);
}

// --- the hooks ----------------------------------------------------------------

void Board::at_block(uint32_t start, uint32_t size) {
  if (run_.probing) return;
  run_.block = RunState::Block{start, size};
  instructions_ += size / 4;
  // Counts the whole block as it starts. With a budget of 100 and 98 counted, a block of 5 makes
  // 103 and ends the run, while reaching exactly 100 does not. A budget of 0 means no limit.
  if (run_.budget != 0 && instructions_ - run_.first_count > run_.budget) {
    run_.reason = StopReason::budget;
    engine_.stop();
  }
}

void Board::at_watched(uint32_t pc) {
  if (run_.probing || run_.stop_at == pc) return;  // the stop hook handles its own address
  execute_watched(pc);
}

void Board::at_stop(uint32_t pc) {
  if (run_.probing) return;
  // With skip at 2, the first two arrivals pass and the third stops the run. arrivals includes the
  // one that stops.
  if (++run_.arrivals > run_.skip) {
    run_.reason = StopReason::stop_address;
    engine_.stop();
  } else if (watch_.watches(pc)) {
    // at_watched() leaves this address alone, so on a skipped arrival the watched instruction has
    // to be carried out here.
    execute_watched(pc);
  }
}

void Board::execute_watched(uint32_t pc) {
  if (watch_.execute(engine_, pc) == Watched::halt) {
    run_.reason = StopReason::halt;
    engine_.stop();
  }
}

void Board::at_write(uint32_t address, uint32_t size, uint32_t value) {
  // Compared as physical pages, so KSEG0 and KSEG1 addresses of the same register match. The whole
  // page around the UART is exempt.
  if (run_.probing || to_physical(address) / page_size == config_.uart_physical / page_size) return;
  if (guard_.rules.permits(address, size)) return;
  ++guard_.count;
  const bool recorded = guard_.hits.size() < max_guard_hits;
  // Only the first reason counts: a further write before the engine halts must not replace the
  // fault already recorded.
  const bool stopping = guard_.stops && run_.reason == StopReason::none;
  if (!recorded && !stopping) return;  // counted only: no need to find the instruction
  const GuardHit hit{address, size, value, locate_access(address, true)};
  if (recorded) guard_.hits.push_back(hit);
  if (stopping) {
    run_.reason = StopReason::guard;
    // The -1 stands where at_exception() puts the exception number.
    run_.fault = {FaultKind::write_guard,
                  hit.pc,
                  address,
                  size,
                  -1,
                  "guarded write of " + std::to_string(size) + " bytes to " + hex_word(address) +
                      " at pc " + hex_word(hit.pc)};
    engine_.stop();
  }
}

void Board::at_bad_access(FaultKind kind, uint32_t address, uint32_t size) {
  if (run_.probing) return;
  const bool fetch = kind == FaultKind::fetch_unmapped || kind == FaultKind::fetch_protected;
  const bool store = kind == FaultKind::write_unmapped || kind == FaultKind::write_protected;
  // On a failed fetch the address is itself the pc. For loads and stores the instruction has to be
  // searched for in the current block.
  const uint32_t pc = fetch ? address : locate_access(address, store);
  run_.reason = StopReason::memory;
  run_.fault = {kind,
                pc,
                address,
                size,
                -1,
                std::string(fault_kind_name(kind)) + " at " + hex_word(address) + " (" +
                    std::to_string(size) + " bytes) by pc " + hex_word(pc)};
}

void Board::at_exception(int number) {
  // Comes before the probing test, so an exception inside the CP0 probe ends the probe too.
  engine_.stop();
  if (run_.probing) return;
  const uint32_t pc =
      run_.block ? exception_pc({run_.block->start, current_block()}, engine_.registers(), number)
                 : engine_.pc();
  run_.reason = StopReason::exception;
  run_.fault = {
      FaultKind::exception, pc, 0, 0, number, exception_name(number) + " at pc " + hex_word(pc)};
}

// Needs run_.block to be set; both callers test it first.
std::vector<uint32_t> Board::current_block() const {
  return engine_.read_words(run_.block->start, run_.block->size / 4);
}

// Without the block hook there is only the engine's pc to go by.
uint32_t Board::locate_access(uint32_t address, bool is_store) const {
  if (!run_.block) return engine_.pc();
  return access_pc({run_.block->start, current_block()}, engine_.registers(), address, is_store);
}

// --- run control ------------------------------------------------------------

// Hooks for this run: the watched instructions found in the code as it is
// now, the stop address, and the block hook when anything counts.
void Board::prepare_hooks(const RunOptions& options, bool counting) {
  for (uint32_t address :
       watch_.scan(engine_, default_code_ranges(config_, entry_.value_or(pc())))) {
    watch_hooks_.push_back(engine_.on_code<&Board::at_watched>(this, address, address));
  }
  // A hook for the same address is kept from run to run. Otherwise the old one is removed before
  // the new one is added, and no stop address leaves none.
  if (options.stop_at != stop_hooked_at_) {
    stop_hook_ = {};
    if (options.stop_at)
      stop_hook_ = engine_.on_code<&Board::at_stop>(this, *options.stop_at, *options.stop_at);
    stop_hooked_at_ = options.stop_at;
  }
  if (counting != static_cast<bool>(block_hook_)) {
    block_hook_ = counting ? engine_.on_block<&Board::at_block>(this) : Hook{};
  }
}

RunResult Board::run(const RunOptions& options) {
  const uint32_t start = pc();
  // A write guard switches counting on as well, because locate_access() needs the block recorded
  // by at_block() to name the storing instruction.
  const bool counting = options.count_instructions || options.budget != 0 || guard_.hook;
  prepare_hooks(options, counting);
  // Clears the reason, arrivals and block of the previous run, which finish() would otherwise
  // report again.
  run_ = RunState{};
  run_.stop_at = options.stop_at;
  run_.skip = options.skip;
  run_.budget = options.budget;
  run_.first_count = instructions_;
  // Milliseconds become microseconds in 64 bits: 5,000,000 ms is 5,000,000,000, too large for 32.
  const int err = engine_.start(start, never_reached, uint64_t{options.timeout_ms} * 1000);
  return finish(err, counting);
}

RunResult Board::finish(int err, bool counting) {
  RunResult result;
  result.stop_arrivals = run_.arrivals;
  switch (run_.reason) {
    case StopReason::stop_address: result.outcome = Outcome::stopped; break;
    case StopReason::halt: result.outcome = Outcome::halted; break;
    case StopReason::budget: result.outcome = Outcome::hung; break;
    case StopReason::guard:
    case StopReason::memory:
    case StopReason::exception:
      result.outcome = Outcome::fault;
      result.fault = run_.fault;
      break;
    case StopReason::none:
      // No hook gave a reason, so the engine ended by itself: either the time ran out or it
      // failed.
      if (err == 0 && engine_.timed_out()) {
        result.outcome = Outcome::hung;
      } else {
        result.outcome = Outcome::fault;
        result.fault = {
            FaultKind::engine,
            pc(),
            0,
            0,
            -1,
            "the emulator stopped: " + Engine::error_text(err) + " at pc " + hex_word(pc())};
      }
      break;
  }
  // Must follow the switch: cpu_state() starts the engine again for the CP0 probe, and timed_out()
  // has to be asked about the run itself.
  result.state = cpu_state();
  if (run_.reason == StopReason::memory || run_.reason == StopReason::exception)
    result.state.pc = run_.fault.pc;

  if (counting && run_.block) {
    // The block hook counted the whole of the last block; take off what
    // never ran (the stopping instruction included).
    const uint32_t pc = result.state.pc;
    const uint32_t words = run_.block->size / 4;
    // For a block of 5 words at 0x80001000 and a pc of 0x80001008, 2 words ran and 3 are taken
    // off. A pc outside the block means that all of it ran, so nothing is taken off.
    const bool inside = pc >= run_.block->start && pc - run_.block->start < run_.block->size;
    instructions_ -= words - (inside ? (pc - run_.block->start) / 4 : words);
  }
  result.instructions = counting ? instructions_ - run_.first_count : 0;
  return result;
}

RunResult Board::boot(const RunOptions& options) {
  if (!entry_) throw std::logic_error("boot() needs set_firmware() first");
  set_pc(reset_vector);
  return run(options);
}

CallResult Board::call(uint32_t routine, std::span<const uint32_t> args, const RunOptions& options,
                       std::optional<uint32_t> sp_value) {
  if (args.size() > 4) throw std::invalid_argument("call() passes at most four arguments (a0..a3)");
  int i = 0;
  for (uint32_t a : args) set_reg(static_cast<Reg>(index(Reg::a0) + i++), a);
  set_reg(Reg::ra, rom_return_address);
  set_reg(Reg::sp, sp_value.value_or(to_kseg0(config_.ram_size - call_stack_reserve)));
  set_pc(routine);
  // Works on a copy, so the caller's options keep their own stop address and skip.
  RunOptions o = options;
  o.stop_at = rom_return_address;
  o.skip = 0;
  CallResult result{run(o), 0};
  // This is the routine's return value only if the outcome is stopped; after a fault or a hang it
  // is whatever v0 held at that moment.
  result.v0 = result.run.state[Reg::v0];
  return result;
}

}  // namespace sim
