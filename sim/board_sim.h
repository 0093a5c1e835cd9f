// The emulated board: a Unicorn MIPS32 74Kf core (little-endian) with RAM at
// physical 0, the UART model, a boot ROM holding the firmware stub, and the
// observation the tests need: stop at an address, halt and hang detection,
// a log of cache/sync/ehb/mtc0 instructions, write guards and an
// instruction count.
//
// Speed: the core runs at full speed except at the hooked addresses. Watched
// instructions are hooked one address at a time, found by scanning the code
// ranges (set_code_ranges) when a run starts; the block hook (instruction
// count, budget) costs a call per translated block executed; the write guard
// costs a call per store while it is set.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board_config.h"
#include "firmware_stub.h"
#include "image_loader.h"
#include "mips_isa.h"
#include "uart_model.h"
#include "write_guard.h"

struct uc_struct;

namespace sim {

// The boot ROM at physical 0x1FC00000 (the reset vector 0xBFC00000).
inline constexpr uint32_t rom_physical = 0x1FC00000;
inline constexpr uint32_t reset_vector = 0xBFC00000;
inline constexpr uint32_t rom_cp0_probe = 0xBFC00400;
// Routines called through Board::call return here.
inline constexpr uint32_t rom_return_address = 0xBFC00800;
// Page the CP0 probe stores into (not RAM; the write guard ignores the probe).
inline constexpr uint32_t rom_scratch = 0xBFC01000;

enum class Outcome {
  stopped,  // the pc reached the stop address (after the skipped arrivals)
  halted,   // the pc reached a branch to itself in a code range
  hung,     // the instruction budget or the time limit ran out
  fault,    // bad memory access, CPU exception, write-guard stop, engine error
};
std::string_view outcome_name(Outcome outcome);

enum class FaultKind {
  none,
  read_unmapped,
  write_unmapped,
  fetch_unmapped,
  read_protected,
  write_protected,  // e.g. a store into the ROM
  fetch_protected,
  exception,        // address error, syscall, reserved instruction, ...
  write_guard,      // a guarded write with stop_on_hit set
  engine,           // the engine stopped for a reason it did not say
};
std::string_view fault_kind_name(FaultKind kind);

// The engine reports a stale pc for memory faults and exceptions, so the
// board finds the instruction in the block it was executing: the load or
// store whose base + offset gives the address (memory faults, guard hits),
// the misaligned access (address errors), the syscall or break; otherwise
// the block's first instruction. This needs the block hook, which runs
// whenever instructions are counted or a guard is set.
struct Fault {
  FaultKind kind = FaultKind::none;
  uint32_t pc = 0;       // the instruction at fault
  uint32_t address = 0;  // data address of a memory fault or guard hit
  uint32_t size = 0;
  int exception = -1;    // the engine's exception number (QEMU's EXCP_*)
  std::string message;   // one line, for people
};

struct Cp0State {
  uint32_t status = 0;
  uint32_t cause = 0;
  uint32_t watch_lo = 0;
  uint32_t watch_hi = 0;
  uint32_t count = 0;    // the engine's timer does not run: always reads 0
  uint32_t compare = 0;  // likewise reads 0 whatever was written
  uint32_t epc = 0;
  uint32_t bad_vaddr = 0;
};

struct CpuState {
  std::array<uint32_t, reg_count> gpr{};
  uint32_t pc = 0;
  uint32_t hi = 0;
  uint32_t lo = 0;
  Cp0State cp0;

  uint32_t operator[](Reg r) const { return gpr[index(r)]; }
};

struct RunResult {
  Outcome outcome = Outcome::fault;
  CpuState state;               // at the end of the run
  Fault fault;                  // kind none unless outcome is fault
  uint64_t instructions = 0;    // executed in this run (0 when not counted)
  uint32_t stop_arrivals = 0;   // times the pc reached stop_at, the last included
};

// Code the board scans for watched instructions. copy_of: the bytes that
// will be copied here are scanned at that address instead (the loader's
// code at its link address is only there after it has moved itself).
struct CodeRange {
  uint32_t start;
  uint32_t size;
  std::optional<uint32_t> copy_of;
};

// span bytes from entry, and the same span at the board's link address as a
// copy of it (unless entry is the link address). The default span covers any
// loader's code, but also some of its payload: every word there that looks
// like a watched instruction costs a hook, and each hook slows every watched
// instruction that executes (a full boot of the target payload runs about a
// third faster when span stops at payload_start).
inline constexpr uint32_t default_code_span = 64 * 1024;
std::vector<CodeRange> default_code_ranges(const BoardConfig& board, uint32_t entry,
                                           uint32_t span = default_code_span);

struct RunOptions {
  std::optional<uint32_t> stop_at;  // stop before executing this address...
  uint32_t skip = 0;                // ...once it has been reached skip times
  uint64_t budget = 0;              // instructions; exceeding it is a hang (0: no limit)
  // Wall-clock limit, also a hang (0: none). The engine's timer misfires when
  // several boards run in threads at once: rely on the budget there.
  uint32_t timeout_ms = 0;
  bool count_instructions = true;   // a budget counts instructions anyway
};

// One executed watched instruction, in execution order.
struct CodeEvent {
  Watched kind;
  uint32_t pc;
  uint32_t op = 0;     // cache: the op field (bits 20..16); sync: stype; mtc0: CP0 register
  uint32_t sel = 0;    // mtc0: select
  uint32_t value = 0;  // cache: effective address (base + offset); mtc0: value written
};

struct CallResult {
  RunResult run;
  uint32_t v0 = 0;
  bool returned() const { return run.outcome == Outcome::stopped; }
};

class Board {
 public:
  explicit Board(const BoardConfig& config = default_board());
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const BoardConfig& config() const { return config_; }
  UartModel& uart() { return uart_; }
  const UartModel& uart() const { return uart_; }

  // Memory: KSEG0, KSEG1 or physical addresses of RAM. Throw
  // std::runtime_error outside it.
  void write_memory(uint32_t address, std::span<const uint8_t> bytes);
  std::vector<uint8_t> read_memory(uint32_t address, uint32_t size) const;
  void write_word(uint32_t address, uint32_t value);
  uint32_t read_word(uint32_t address) const;
  void fill_memory(uint32_t address, uint32_t size, uint8_t value);

  // Registers. cpu_state() reads CP0 by running a short ROM probe.
  uint32_t reg(Reg r) const;
  void set_reg(Reg r, uint32_t value);
  uint32_t pc() const;
  void set_pc(uint32_t value);
  void set_status(uint32_t value);  // CP0 Status, directly
  CpuState cpu_state();

  // Images. The ELF's segments go to their physical addresses; a raw image
  // goes to address (KSEG0). Both return what was loaded.
  ElfImage load_elf(std::span<const uint8_t> file, const std::string& name = "ELF image");
  ElfImage load_elf_file(const std::string& path);
  void load_raw(std::span<const uint8_t> image, uint32_t address);

  // Writes the firmware stub at the reset vector; boot() runs it.
  void set_firmware(const FirmwareSetup& setup, uint32_t entry);
  std::optional<uint32_t> firmware_entry() const { return entry_; }

  // Ranges scanned for watched instructions at the start of each run. Until
  // set, default_code_ranges() of the firmware's entry (or of the run's
  // first pc) is used.
  void set_code_ranges(std::vector<CodeRange> ranges);
  const std::vector<CodeEvent>& code_log() const { return code_log_; }
  void clear_code_log() { code_log_.clear(); }

  // Write guard: every write it does not permit is recorded (the first
  // max_guard_hits in full, all of them counted) and, with stop_on_hit,
  // ends the run as a fault. The UART's registers are outside its view.
  void set_write_guard(const WriteGuard& guard, bool stop_on_hit = false);
  void clear_write_guard();
  const std::vector<GuardHit>& guard_hits() const { return guard_hits_; }
  uint64_t guard_hit_count() const { return guard_hit_count_; }
  static constexpr size_t max_guard_hits = 4096;

  // Instructions counted over all runs so far. Exact: the block hook adds a
  // block's length as the block starts, and at the end of a run the part of
  // the last block that did not run (the stopping or faulting instruction
  // and what follows it) is taken off again.
  uint64_t instructions() const { return instructions_; }

  // Runs from the current pc / from the reset vector (needs set_firmware).
  RunResult run(const RunOptions& options = {});
  RunResult boot(const RunOptions& options = {});

  // Calls routine with a0..a3 = args (at most four), ra = rom_return_address
  // and sp = sp_value (default: 256 bytes below the top of RAM), and runs
  // until it returns there. options.stop_at and skip are ignored.
  CallResult call(uint32_t routine, std::span<const uint32_t> args, const RunOptions& options = {},
                  std::optional<uint32_t> sp_value = std::nullopt);
  CallResult call(uint32_t routine, std::initializer_list<uint32_t> args, const RunOptions& options = {},
                  std::optional<uint32_t> sp_value = std::nullopt) {
    return call(routine, std::span<const uint32_t>(args.begin(), args.size()), options, sp_value);
  }

 private:
  friend struct HookGlue;

  enum class StopReason { none, stop_address, halt, budget, guard, memory, exception };

  void check(int err, const char* what) const;
  void map_board();
  void scan_code_ranges(uint32_t first_pc);
  void watch(uint32_t address);
  void place_stop_hook(std::optional<uint32_t> address);
  void use_block_hook(bool on);
  void use_write_hook(bool on);
  void flush_translations();
  Cp0State read_cp0();
  uint32_t find_access_pc(uint32_t address, bool is_store) const;
  uint32_t find_exception_pc(int exception) const;
  uint64_t executed_in_current_block(uint32_t pc) const;
  void finish_fault(RunResult& result) const;

  BoardConfig config_;
  uc_struct* uc_ = nullptr;
  UartModel uart_;
  std::optional<uint32_t> entry_;

  std::optional<std::vector<CodeRange>> code_ranges_;
  std::set<uint32_t> watched_;
  std::vector<CodeEvent> code_log_;

  size_t stop_hook_ = 0;
  std::optional<uint32_t> stop_address_;
  size_t block_hook_ = 0;
  size_t write_hook_ = 0;
  bool translations_stale_ = false;

  WriteGuard guard_;
  bool guard_on_ = false;
  bool guard_stops_ = false;
  std::vector<GuardHit> guard_hits_;
  uint64_t guard_hit_count_ = 0;

  // State of the run in progress.
  bool probing_ = false;
  StopReason reason_ = StopReason::none;
  uint32_t skip_ = 0;
  uint32_t arrivals_ = 0;
  uint64_t budget_ = 0;
  uint64_t run_start_count_ = 0;
  uint32_t block_start_ = 0;
  uint32_t block_size_ = 0;
  bool block_known_ = false;
  Fault fault_;

  uint64_t instructions_ = 0;
};

}  // namespace sim
