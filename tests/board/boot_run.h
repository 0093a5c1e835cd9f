// Boots a loader image on the emulated board the way the firmware does, with
// the write guard armed on everything outside the loader's memory map.
#pragma once

#include <memory>
#include <string>

#include "loader_image.h"
#include "sim/board_sim.h"

namespace board_test {

// The text the loader prints before anything else, as it appears on the wire.
inline const std::string wire_banner =
    "\n\r\n\rKelvane kernel loader for MIPS based SoC\n\r"
    "LZMA decoding after the published LZMA-alone format, built for this loader\n\r";

// The three ways a boot ends, as the wire carries them.
inline const std::string wire_started =
    wire_banner + "Decompressing kernel... done!\n\rStarting kernel at 80001000...\n\r\n\r";
inline const std::string wire_rejected =
    wire_banner + "Incorrect LZMA stream properties!\n\r\n\rSystem halted!\n\r";
inline const std::string wire_data_error =
    wire_banner + "Decompressing kernel... failed, data error!\n\r\n\rSystem halted!\n\r";

// Bytes of probability workspace the decoder fills for a properties byte.
uint32_t workspace_bytes(uint32_t properties);

struct MemoryMap {
  uint32_t kernel_address, kernel_size;  // declared size from the payload header
  uint32_t link_address, globals_start, globals_end, stack_top;
  uint32_t workspace_size;  // bytes, from the payload's lc and lp
};

MemoryMap memory_map_of(const LoaderImage& image, const sim::BoardConfig& board);

// Writes the loader may make: the kernel area, its own copy, the globals,
// the stack below the initial stack pointer, and the workspace.
sim::WriteGuard loader_writes(const MemoryMap& map);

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
