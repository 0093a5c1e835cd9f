/*
 * Derives the loader's memory map from the board's addresses, the link's symbols and the payload
 * header, then turns it into write guards and region names. loader_map fills in the struct first
 * and sizes the kernel and workspace areas only if the header passes its tests. The guard builders
 * and region_name rely on those sizes, so a refused header leaves both areas empty for them.
 */
#include "loader_map.h"

#include <stdexcept>
#include <string>

#include "layout.h"
#include "mips_isa.h"

namespace sim {
namespace {

uint32_t le32(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
         uint32_t{bytes[offset + 2]} << 16 | uint32_t{bytes[offset + 3]} << 24;
}

// Both sides are made physical, so a KSEG0 and a KSEG1 alias of one byte match alike. The 64-bit
// sum cannot wrap at the top of the address range, and a size of 0 matches nothing.
bool inside(uint32_t address, uint32_t start, uint64_t size) {
  const uint64_t a = to_physical(address), s = to_physical(start);
  return s <= a && a < s + size;
}

}  // namespace

LoaderMap loader_map(const BoardConfig& board, const SymbolTable& symbols,
                     std::span<const uint8_t> header) {
  if (header.size() < PAYLOAD_HEADER_SIZE) {
    throw std::invalid_argument("loader_map: the payload header has " +
                                std::to_string(PAYLOAD_HEADER_SIZE) + " bytes");
  }
  LoaderMap map{
      .kernel_address = board.kernel_address,
      .link_address = board.link_address,
      .payload_start = symbols.address("payload_start"),
      .payload_end = symbols.address("payload_end"),
      .globals_start = symbols.address("globals_start"),
      .globals_end = symbols.address("globals_end"),
      .stack_top = symbols.address("stack_top"),
      .boot_main = symbols.address("boot_main"),
      .properties = header[PAYLOAD_PROPERTIES_OFFSET],
      .declared_size = le32(header, PAYLOAD_SIZE_OFFSET),
      .kernel_bytes = 0,
      .workspace_bytes = 0,
  };
  const uint32_t p = map.properties;
  // A size equal to the room still passes: the kernel area then ends exactly at the link address.
  const bool decodes =
      p < LZMA_PROPERTIES_LIMIT && map.declared_size != 0 && map.declared_size <= map.room();
  if (decodes) {
    map.kernel_bytes = map.declared_size;
    map.workspace_bytes = 4 * LZMA_WORKSPACE_CELLS(LZMA_PROPERTIES_LC(p), LZMA_PROPERTIES_LP(p));
  }
  return map;
}

WriteGuard startup_writes(const LoaderMap& m) {
  return WriteGuard().allow(m.link_address, m.globals_end - m.link_address);
}

WriteGuard boot_writes(const LoaderMap& m) {
  WriteGuard guard;
  guard.allow(m.kernel_address, m.kernel_bytes);
  guard.allow(m.globals_start, m.globals_end - m.globals_start);
  guard.allow(m.globals_end, m.stack_top - LAYOUT_STACK_TOP_RESERVE - m.globals_end);
  guard.allow(m.stack_top, m.workspace_bytes);
  return guard;
}

WriteGuard loader_writes(const LoaderMap& m) {
  return boot_writes(m).allow(m.link_address, m.globals_end - m.link_address);
}

std::string_view region_name(const LoaderMap& m, uint32_t address) {
  const uint32_t a = to_physical(address);
  // The tests climb through memory, so most need only an upper bound and their order matters. With
  // kernel_bytes at 0, everything from the kernel address to the link address counts as past the
  // declared size.
  if (a < to_physical(m.kernel_address)) return "below the kernel address";
  if (inside(address, m.kernel_address, m.kernel_bytes)) return "the kernel area";
  if (a < to_physical(m.link_address)) return "the kernel area past the declared size";
  if (a < to_physical(m.globals_start)) return "the loader's image and gap";
  if (a < to_physical(m.globals_end)) return "the globals";
  if (a < to_physical(m.stack_top) - LAYOUT_STACK_TOP_RESERVE) return "the stack";
  if (a < to_physical(m.stack_top)) return "the 16 bytes below stack_top";
  if (inside(address, m.stack_top, m.workspace_bytes)) return "the workspace";
  return "the RAM past the workspace";
}

}  // namespace sim
