#include "boot_run.h"

#include <algorithm>
#include <cstdio>

#include "host_layout.h"
#include "layout.h"

namespace board_test {

PayloadHeader header_of(std::span<const uint8_t> payload) {
  uint8_t h[PAYLOAD_HEADER_SIZE] = {};
  std::copy_n(payload.begin(), std::min<size_t>(payload.size(), PAYLOAD_HEADER_SIZE), h);
  PayloadHeader header{h[PAYLOAD_PROPERTIES_OFFSET], 0, 0};
  for (int i = 3; i >= 0; --i) header.declared_size = header.declared_size << 8 | h[PAYLOAD_SIZE_OFFSET + i];
  if (LzmaProperties p; split_properties(static_cast<uint8_t>(header.properties), p))
    header.workspace_bytes = 4 * workspace_cells(p.lc, p.lp);
  return header;
}

uint32_t workspace_bytes(uint32_t properties) {
  const uint8_t byte = static_cast<uint8_t>(properties);
  return header_of({&byte, 1}).workspace_bytes;
}

MemoryMap memory_map_of(const sim::SymbolTable& symbols, const sim::BoardConfig& board, const PayloadHeader& header) {
  return {
      .kernel_address = board.kernel_address,
      .link_address = board.link_address,
      .payload_start = symbols.address("payload_start"),
      .payload_end = symbols.address("payload_end"),
      .globals_start = symbols.address("globals_start"),
      .globals_end = symbols.address("globals_end"),
      .stack_top = symbols.address("stack_top"),
      .kernel_size = header.declared_size,
      .workspace_size = header.workspace_bytes,
  };
}

MemoryMap memory_map_of(const LoaderImage& image, const sim::BoardConfig& board) {
  return memory_map_of(image.symbols, board, header_of(image.payload));
}

sim::WriteGuard startup_writes(const MemoryMap& m, bool moves) {
  sim::WriteGuard guard;
  if (moves) guard.allow(m.link_address, m.globals_start - m.link_address);
  guard.allow(m.globals_start, m.globals_end - m.globals_start);
  return guard;
}

sim::WriteGuard boot_writes(const MemoryMap& m) {
  sim::WriteGuard guard;
  guard.allow(m.kernel_address, m.kernel_size);
  guard.allow(m.globals_start, m.globals_end - m.globals_start);
  guard.allow(m.globals_end, m.stack_top - LAYOUT_STACK_TOP_RESERVE - m.globals_end);
  guard.allow(m.stack_top, m.workspace_size);
  return guard;
}

sim::WriteGuard loader_writes(const MemoryMap& m) {
  return boot_writes(m).allow(m.link_address, m.globals_start - m.link_address);
}

std::string changed_firmware_registers(const sim::CpuState& state, const sim::FirmwareSetup& firmware) {
  using sim::Reg;
  std::string changed;
  for (Reg r : {Reg::a0, Reg::a1, Reg::a2, Reg::a3, Reg::s0, Reg::s1, Reg::s2, Reg::s3, Reg::s4, Reg::s5, Reg::s6,
                Reg::s7, Reg::fp, Reg::gp, Reg::k0, Reg::k1}) {
    const auto& set = firmware.gpr[sim::index(r)];
    if (set && state[r] != *set)
      changed += std::string(changed.empty() ? "" : ", ") + std::string(sim::reg_name(r)) + " " + hex(state[r]) +
                 " (firmware " + hex(*set) + ")";
  }
  return changed;
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

namespace {
constexpr uint8_t stack_paint = 0xA5;
}

void paint_stack(sim::Board& board, uint32_t low, uint32_t high) { board.fill_memory(low, high - low, stack_paint); }

uint32_t stack_used(const sim::Board& board, uint32_t low, uint32_t high) {
  const auto bytes = board.read_memory(low, high - low);
  const auto written = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != stack_paint; });
  return static_cast<uint32_t>(bytes.end() - written);
}

std::vector<sim::CodeEvent> BootRun::kernel_cache_ops() const {
  std::vector<sim::CodeEvent> ops;
  for (const auto& e : board->code_log()) {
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
  run.board->set_code_ranges(
      sim::default_code_ranges(run.board->config(), run.map.kernel_address, run.map.payload_start - run.map.link_address));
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
