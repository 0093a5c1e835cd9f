// Boots a loader image on the emulated board the way the firmware does, with
// the write guard armed on everything outside the loader's memory map.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "loader_image.h"
#include "sim/board_sim.h"
#include "sim/loader_map.h"
#include "wire_texts.h"

namespace board_test {

// The texts on the wire: the banner, and the three ways a boot ends.
inline const std::string& wire_banner = wire_texts::banner;
inline const std::string& wire_started = wire_texts::started;
inline const std::string& wire_rejected = wire_texts::rejected;
inline const std::string& wire_data_error = wire_texts::data_error;

// Where the loader's regions lie and what it may write (sim/loader_map.h),
// for an image linked with symbols around payload. The header is read as the
// loader reads it: a payload shorter than the header is followed by the zero
// bytes of the RAM after the image.
sim::LoaderMap memory_map_of(const sim::BoardConfig& board, const sim::SymbolTable& symbols,
                             std::span<const uint8_t> payload);
sim::LoaderMap memory_map_of(const LoaderImage& image, const sim::BoardConfig& board);

// The registers the firmware set that the loader must pass on untouched, each
// that differs named with both values; empty when all are kept.
std::string changed_firmware_registers(const sim::CpuState& state,
                                       const sim::FirmwareSetup& firmware);

std::string hex(uint32_t value);  // 0x%08x

// Stack use by watermark: paint [low, high) before a run; afterwards, the
// bytes from the lowest one written up to high (0 when none was).
void paint_stack(sim::Board& board, uint32_t low, uint32_t high);
uint32_t stack_used(const sim::Board& board, uint32_t low, uint32_t high);

struct BootRun {
  std::unique_ptr<sim::Board> board;
  sim::RunResult result;
  sim::LoaderMap map;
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
