// Reading the images the firmware would load: an ELF32 little-endian MIPS
// executable (its PT_LOAD segments placed by physical address) or a raw
// binary. Errors are thrown as std::runtime_error naming the file and fault.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

struct LoadSegment {
  uint32_t virtual_address;    // p_vaddr
  uint32_t physical_address;   // p_paddr, translated from KSEG0/KSEG1 to physical
  uint32_t memory_size;        // p_memsz; bytes past the file's are zero
  bool executable;             // PF_X
  std::vector<uint8_t> bytes;  // p_filesz bytes from the file
};

struct ElfImage {
  uint32_t entry;
  std::vector<LoadSegment> segments;
};

// name is only used in error messages.
ElfImage parse_elf(std::span<const uint8_t> file, const std::string& name = "ELF image");

std::vector<uint8_t> read_file(const std::string& path);

}  // namespace sim
