/*
 * Derives the loader's memory map from the image's symbols, the payload header and the board's
 * addresses, then boots the image on a fresh board with it. boot() builds the map first because
 * the firmware stub, the watched code range and the write guard all take addresses from it. The
 * returned run owns the board, so a test can read its memory or run on from the stop.
 */
#include "boot_run.h"

#include "layout.h"

namespace board_test {

uint32_t workspace_bytes(uint32_t properties) {
  // The byte packs (pb * 5 + lp) * 9 + lc; 109 gives lc 1 and lp 19 / 9 = 2, so the literal cells
  // are shifted left by 3.
  const uint32_t lc = properties % 9, lp = properties % 45 / 9;
  return 4 * (LZMA_FIXED_CELLS + (LZMA_LITERAL_CELLS << (lc + lp)));
}

MemoryMap memory_map_of(const LoaderImage& image, const sim::BoardConfig& board) {
  const auto& p = image.payload;
  return {
      .kernel_address = board.kernel_address,
      .kernel_size = uint32_t{p.at(5)} | uint32_t{p.at(6)} << 8 | uint32_t{p.at(7)} << 16 | uint32_t{p.at(8)} << 24,
      .link_address = board.link_address,
      .globals_start = image.symbol("globals_start"),
      .globals_end = image.symbol("globals_end"),
      .stack_top = image.symbol("stack_top"),
      .workspace_size = workspace_bytes(p.at(0)),
  };
}

sim::WriteGuard loader_writes(const MemoryMap& m) {
  sim::WriteGuard guard;
  guard.allow(m.kernel_address, m.kernel_size);
  guard.allow(m.link_address, m.globals_start - m.link_address);
  guard.allow(m.globals_start, m.globals_end - m.globals_start);
  guard.allow(m.globals_end, m.stack_top - LAYOUT_STACK_TOP_RESERVE - m.globals_end);
  guard.allow(m.stack_top, m.workspace_size);
  return guard;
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
      run.board->config(), run.map.kernel_address, image.symbol("payload_start") - run.map.link_address));
  if (options.guard) run.board->set_write_guard(loader_writes(run.map));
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
