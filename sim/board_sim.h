// The emulated board: the engine (a 74Kf core with RAM at physical 0, the
// UART model and a boot ROM holding the firmware stub) and the observation
// the tests need: stop at an address, halt and hang detection, the code
// watch, write guards and an instruction count.
//
// Speed: the core runs at full speed except at the hooked addresses.
// Watched instructions are hooked one address at a time (code_watch.h); the
// block hook (instruction count, budget) costs a call per translated block
// executed; the write guard costs a call per store while it is set.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board_config.h"
#include "code_watch.h"
#include "engine.h"
#include "firmware_stub.h"
#include "image_loader.h"
#include "mips_isa.h"
#include "run_types.h"
#include "uart_model.h"
#include "write_guard.h"

namespace sim {

class Board {
 public:
  explicit Board(const BoardConfig& config = default_board());
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const BoardConfig& config() const { return config_; }
  UartModel& uart() { return uart_; }
  const UartModel& uart() const { return uart_; }

  // Memory: KSEG0, KSEG1 or physical addresses of RAM. Throw
  // std::runtime_error outside it.
  void write_memory(uint32_t address, std::span<const uint8_t> bytes) {
    engine_.write_ram(address, bytes);
  }
  std::vector<uint8_t> read_memory(uint32_t address, uint32_t size) const {
    return engine_.read_ram(address, size);
  }
  void write_word(uint32_t address, uint32_t value);
  uint32_t read_word(uint32_t address) const;
  void fill_memory(uint32_t address, uint32_t size, uint8_t value);

  // Registers. cpu_state() reads CP0 by running a short ROM probe.
  uint32_t reg(Reg r) const { return engine_.reg(r); }
  void set_reg(Reg r, uint32_t value) { engine_.set_reg(r, value); }
  uint32_t pc() const { return engine_.pc(); }
  void set_pc(uint32_t value) { engine_.set_pc(value); }
  CpuState cpu_state();

  // Images. The ELF's segments go to their physical addresses; a raw image
  // goes to address (KSEG0). Both return what was loaded.
  ElfImage load_elf(std::span<const uint8_t> file, const std::string& name = "ELF image");
  ElfImage load_elf_file(const std::string& path);
  void load_raw(std::span<const uint8_t> image, uint32_t address) { write_memory(address, image); }

  // Writes the firmware stub at the reset vector; boot() runs it.
  void set_firmware(const FirmwareSetup& setup, uint32_t entry);

  // Ranges scanned for watched instructions at the start of each run. Until
  // set, default_code_ranges() of the firmware's entry (or of the run's
  // first pc) is used.
  void set_code_ranges(std::vector<CodeRange> ranges) { watch_.set_ranges(std::move(ranges)); }
  const std::vector<CodeEvent>& code_log() const { return watch_.log(); }

  // Write guard: every write it does not permit is recorded (the first
  // max_guard_hits in full, all of them counted) and, with stop_on_hit,
  // ends the run as a fault. The UART's registers are outside its view.
  void set_write_guard(const WriteGuard& guard, bool stop_on_hit = false);
  void clear_write_guard() { guard_.hook = {}; }
  const std::vector<GuardHit>& guard_hits() const { return guard_.hits; }
  uint64_t guard_hit_count() const { return guard_.count; }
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
  CallResult call(uint32_t routine, std::initializer_list<uint32_t> args,
                  const RunOptions& options = {}, std::optional<uint32_t> sp_value = std::nullopt) {
    return call(routine, std::span<const uint32_t>(args.begin(), args.size()), options, sp_value);
  }

 private:
  using Hook = Engine::Hook;
  enum class StopReason { none, stop_address, halt, budget, guard, memory, exception };

  struct GuardState {
    WriteGuard rules;
    bool stops = false;
    std::vector<GuardHit> hits;
    uint64_t count = 0;
    Hook hook;  // set while the guard is
  };

  // The run in progress, as the hooks see it.
  struct RunState {
    bool probing = false;  // the CP0 probe is running: the hooks stand aside
    StopReason reason = StopReason::none;
    std::optional<uint32_t> stop_at;
    uint32_t skip = 0;
    uint32_t arrivals = 0;
    uint64_t budget = 0;
    uint64_t first_count = 0;  // instructions_ when the run started
    struct Block {
      uint32_t start, size;  // bytes
    };
    std::optional<Block> block;  // the block executing, as the block hook saw it
    Fault fault;
  };

  // The hooks.
  void at_block(uint32_t start, uint32_t size);
  void at_watched(uint32_t pc);
  void at_stop(uint32_t pc);
  void at_write(uint32_t address, uint32_t size, uint32_t value);
  void at_bad_access(FaultKind kind, uint32_t address, uint32_t size);
  void at_exception(int number);
  void execute_watched(uint32_t pc);

  void prepare_hooks(const RunOptions& options, bool counting);
  Cp0State read_cp0();
  std::vector<uint32_t> current_block() const;
  uint32_t locate_access(uint32_t address, bool is_store) const;
  RunResult finish(int err, bool counting);

  BoardConfig config_;
  UartModel uart_;
  Engine engine_;  // declared before the hooks, so they are removed before it closes
  std::optional<uint32_t> entry_;
  CodeWatch watch_;
  std::vector<Hook> watch_hooks_;
  Hook stop_hook_;
  std::optional<uint32_t> stop_hooked_at_;
  Hook block_hook_;
  Hook fault_hooks_[2];
  GuardState guard_;
  RunState run_;
  uint64_t instructions_ = 0;
};

}  // namespace sim
