// The image file: the raw image `loader` wrapped into a minimal ELF32
// little-endian MIPS executable with one PT_LOAD segment (the raw image),
// four named symbols and five sections. The boot firmware reads only the ELF
// header and the program header; the rest is for tools that list symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// File offset of the segment, and the alignment it is declared with.
inline constexpr uint32_t elf_segment_offset = 0x1000;

// Bytes the container adds beyond the raw image rounded up to 4.
inline constexpr uint32_t elf_container_overhead = 4508;

// Largest raw image that can be wrapped for load_address: every file offset
// must fit in 32 bits, and so must the address one past the segment's end.
uint64_t elf_container_max_raw_size(uint32_t load_address);

// Returns the container's bytes: headers, zero bytes up to 0x1000, the raw
// image as section .text at load_address, padding to 4, .symtab, .strtab,
// .shstrtab, two zero bytes and the section header table.
//
// Throws std::invalid_argument when raw is empty or load_address is not a
// multiple of 0x1000 (the segment's offset and address must agree modulo its
// alignment), and std::length_error when raw is larger than
// elf_container_max_raw_size(load_address).
std::vector<uint8_t> make_elf_container(std::span<const uint8_t> raw, uint32_t load_address);
