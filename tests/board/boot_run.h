// Boots a loader image on the emulated board the way the firmware does, with
// the write guard armed on everything outside the loader's memory map.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "loader_image.h"
#include "sim/board_sim.h"
#include "wire_texts.h"

namespace board_test {

// The texts on the wire: the banner, and the three ways a boot ends.
inline const std::string& wire_banner = wire_texts::banner;
inline const std::string& wire_started = wire_texts::started;
inline const std::string& wire_rejected = wire_texts::rejected;
inline const std::string& wire_data_error = wire_texts::data_error;

// The payload header as the loader reads it: a payload shorter than the
// header is followed by the zero bytes of the RAM after the image.
struct PayloadHeader {
  uint32_t properties;
  uint32_t declared_size;    // the low half of the size field
  uint32_t workspace_bytes;  // for the properties' lc and lp; 0 when the loader refuses them
};

PayloadHeader header_of(std::span<const uint8_t> payload);
uint32_t workspace_bytes(uint32_t properties);  // header_of's, for a properties byte

// Where the loader's regions lie: the image's symbols, the board's
// addresses, and what the payload header fixes.
struct MemoryMap {
  uint32_t kernel_address, link_address;
  uint32_t payload_start, payload_end;
  uint32_t globals_start, globals_end, stack_top;
  uint32_t kernel_size;     // the declared size: the kernel area's extent
  uint32_t workspace_size;  // bytes, from the payload's lc and lp
};

MemoryMap memory_map_of(const sim::SymbolTable& symbols, const sim::BoardConfig& board, const PayloadHeader& header);
MemoryMap memory_map_of(const LoaderImage& image, const sim::BoardConfig& board);

// The writes the loader may make, by phase. The start-up moves the image
// (moves: entered below the link address) and clears the globals; from
// boot_main on, the loader writes the kernel area, the globals, the stack
// below the initial stack pointer and the workspace, never its own copy.
sim::WriteGuard startup_writes(const MemoryMap& map, bool moves = true);
sim::WriteGuard boot_writes(const MemoryMap& map);
// Both phases under one guard, for a whole boot.
sim::WriteGuard loader_writes(const MemoryMap& map);

// The registers the firmware set that the loader must pass on untouched, each
// that differs named with both values; empty when all are kept.
std::string changed_firmware_registers(const sim::CpuState& state, const sim::FirmwareSetup& firmware);

std::string hex(uint32_t value);  // 0x%08x

// Stack use by watermark: paint [low, high) before a run; afterwards, the
// bytes from the lowest one written up to high (0 when none was).
void paint_stack(sim::Board& board, uint32_t low, uint32_t high);
uint32_t stack_used(const sim::Board& board, uint32_t low, uint32_t high);

struct BootRun {
  std::unique_ptr<sim::Board> board;
  sim::RunResult result;
  MemoryMap map;
  sim::FirmwareSetup firmware;

  std::string wire() const { return board->uart().transcript(); }
  // cache operations on lines below the link address: the kernel cache loop's
  std::vector<sim::CodeEvent> kernel_cache_ops() const;
};

struct BootOptions {
  uint64_t budget = 200'000'000;
  bool guard = true;
  bool stop_at_kernel = true;  // else run until halt or hang
};

// Loads the ELF at the kernel address and runs the firmware stub into it.
BootRun boot(const LoaderImage& image, const BootOptions& options = {});

}  // namespace board_test
