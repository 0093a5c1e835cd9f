// The loader's memory map as the emulated board sees it: the regions of one
// image, from its link's symbols and its payload's header, and the writes
// the loader may make in each phase of a boot. Everything else in RAM is
// the loader's to leave alone: below the kernel address, the kernel area
// past the declared size, its own image and gap once it runs there, the 16
// bytes below stack_top, and the RAM past the workspace.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "board_config.h"
#include "symbols.h"
#include "write_guard.h"

namespace sim {

struct LoaderMap {
  uint32_t kernel_address;
  uint32_t link_address;
  uint32_t payload_start, payload_end;
  uint32_t globals_start, globals_end, stack_top;
  uint32_t boot_main;  // where the start-up hands over, its copy done

  // From the payload's header, as the loader reads it.
  uint32_t properties;
  uint32_t declared_size;  // the low half of the size field
  // What the loader decodes: the kernel's bytes and the workspace's, both 0
  // when it refuses the header (properties, or a size of 0 or past the room).
  uint32_t kernel_bytes;
  uint32_t workspace_bytes;

  uint32_t room() const { return link_address - kernel_address; }
  uint32_t copy_length() const { return globals_start - link_address; }
};

// header: the 13 header bytes at payload_start as the loader reads them
// (past a short payload, whatever RAM holds there); std::invalid_argument
// if fewer are given. Throws std::out_of_range naming a missing symbol.
LoaderMap loader_map(const BoardConfig& board, const SymbolTable& symbols,
                     std::span<const uint8_t> header);

// Before boot_main: the start-up's copy of the image and gap to the link
// address and its clearing of the globals.
WriteGuard startup_writes(const LoaderMap& map);

// From boot_main on: the kernel area up to what is decoded, the globals,
// the stack below the initial stack pointer and the workspace.
WriteGuard boot_writes(const LoaderMap& map);

// Every write the loader may make in any phase: both of the above, for runs
// that cannot switch guards when the start-up hands over.
WriteGuard loader_writes(const LoaderMap& map);

// Which region of the map an address lies in, for reports ("the loader's
// image and gap", "below the kernel address", ...).
std::string_view region_name(const LoaderMap& map, uint32_t address);

}  // namespace sim
