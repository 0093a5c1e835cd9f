#include "boot_run.h"

#include <algorithm>
#include <cstdio>

#include "layout.h"

namespace board_test {

sim::LoaderMap memory_map_of(const sim::BoardConfig& board, const sim::SymbolTable& symbols,
                             std::span<const uint8_t> payload) {
  uint8_t header[PAYLOAD_HEADER_SIZE] = {};
  std::copy_n(payload.begin(), std::min<size_t>(payload.size(), PAYLOAD_HEADER_SIZE), header);
  return sim::loader_map(board, symbols, header);
}

sim::LoaderMap memory_map_of(const LoaderImage& image, const sim::BoardConfig& board) {
  return memory_map_of(board, image.symbols, image.payload);
}

std::string changed_firmware_registers(const sim::CpuState& state,
                                       const sim::FirmwareSetup& firmware) {
  using sim::Reg;
  std::string changed;
  for (Reg r : {Reg::a0, Reg::a1, Reg::a2, Reg::a3, Reg::s0, Reg::s1, Reg::s2, Reg::s3, Reg::s4,
                Reg::s5, Reg::s6, Reg::s7, Reg::fp, Reg::gp, Reg::k0, Reg::k1}) {
    const auto& set = firmware.gpr[sim::index(r)];
    if (set && state[r] != *set)
      changed += std::string(changed.empty() ? "" : ", ") + std::string(sim::reg_name(r)) + " " +
                 hex(state[r]) + " (firmware " + hex(*set) + ")";
  }
  return changed;
}

std::string hex(uint32_t value) { return sim::hex_word(value); }

namespace {
constexpr uint8_t stack_paint = 0xA5;
}

void paint_stack(sim::Board& board, uint32_t low, uint32_t high) {
  board.fill_memory(low, high - low, stack_paint);
}

uint32_t stack_used(const sim::Board& board, uint32_t low, uint32_t high) {
  const auto bytes = board.read_memory(low, high - low);
  const auto written =
      std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != stack_paint; });
  return static_cast<uint32_t>(bytes.end() - written);
}

std::vector<sim::CodeEvent> BootRun::kernel_cache_ops() const {
  std::vector<sim::CodeEvent> ops;
  for (const auto& e : board->code_log()) {
    // The start-up's own cache operations lie at or above the link address and are left out.
    if (e.kind == sim::Watched::cache && e.value < map.link_address) ops.push_back(e);
  }
  return ops;
}

BootRun boot(const LoaderImage& image, const BootOptions& options) {
  BootRun run;
  run.board = std::make_unique<sim::Board>();
  run.map = memory_map_of(image, run.board->config());
  run.firmware = sim::default_firmware_setup();
  run.board->load_elf(image.elf);
  run.board->set_firmware(run.firmware, run.map.kernel_address);
  // Watch the code only, not payload words that happen to look like cache ops.
  run.board->set_code_ranges(sim::default_code_ranges(
      run.board->config(), run.map.kernel_address, run.map.payload_start - run.map.link_address));
  if (options.guard) run.board->set_write_guard(sim::loader_writes(run.map));
  sim::RunOptions run_options{.stop_at = std::nullopt, .budget = options.budget};
  if (options.stop_at_kernel) {
    // The first arrival at the kernel address is the loader's own start.
    run_options.stop_at = run.map.kernel_address;
    run_options.skip = 1;
  }
  run.result = run.board->boot(run_options);
  return run;
}

}  // namespace board_test
