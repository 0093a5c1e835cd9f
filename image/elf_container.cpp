/*
 * Builds a complete ELF file in memory around a raw image. make_elf_container checks the input,
 * has layout_for compute the file offsets, allocates the whole file as zeros and then lets one
 * writer per part fill in its own range. The parts agree only through the shared Layout and the
 * constants for indices, name offsets and sizes, so a change to a table must be carried into
 * these; the static_asserts catch some mismatches in the sizes and names.
 */
#include "elf_container.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

namespace {

constexpr uint32_t ehdr_size = 52;
constexpr uint32_t phdr_size = 32;
constexpr uint32_t shdr_size = 40;
constexpr uint32_t sym_size = 16;
constexpr uint32_t section_count = 5;
constexpr uint32_t symbol_count = 6;

// Section indices, in table order.
constexpr uint16_t shn_text = 1;
constexpr uint16_t shn_symtab = 2;
constexpr uint16_t shn_strtab = 3;
constexpr uint16_t shn_shstrtab = 4;
constexpr uint16_t shn_abs = 0xFFF1;

constexpr uint32_t sht_progbits = 1;
constexpr uint32_t sht_symtab = 2;
constexpr uint32_t sht_strtab = 3;
constexpr uint32_t shf_alloc_execinstr = 6;

// The binding sits in the high four bits and the type in the low four: 0x03 is local (0) and
// section (3), 0x10 is global (1) and untyped (0).
constexpr uint8_t stb_local_stt_section = 0x03;
constexpr uint8_t stb_global_stt_notype = 0x10;

// String tables as literals, each with its leading and trailing NULs; the
// offsets below index into them. .text comes last in .shstrtab although it
// is section 1.
constexpr std::string_view strtab{
    "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0", 81};
// Each offset is the previous one plus the name's length and its NUL: "startup" at 1 has 7
// letters, so the next name starts at 1 + 7 + 1 = 9. The explicit length 81 is needed because a
// string_view made from the literal alone would end at the leading NUL.
constexpr uint32_t name_startup = 1;
constexpr uint32_t name_bin_size = 9;
constexpr uint32_t name_bin_start = 33;
constexpr uint32_t name_bin_end = 58;

constexpr std::string_view shstrtab{"\0.symtab\0.strtab\0.shstrtab\0.text\0", 33};
constexpr uint32_t name_symtab = 1;
constexpr uint32_t name_strtab = 9;
constexpr uint32_t name_shstrtab = 17;
constexpr uint32_t name_text = 27;

static_assert(strtab.substr(name_bin_end) == std::string_view("_binary_loader_bin_end\0", 23));
static_assert(shstrtab.substr(name_text) == std::string_view(".text\0", 6));

constexpr uint32_t symtab_size = symbol_count * sym_size;
// .symtab, .strtab and .shstrtab, then 2 zero bytes so the section headers
// start on a multiple of 4.
constexpr uint32_t tables_size = symtab_size + strtab.size() + shstrtab.size();
// The tables take 96 + 81 + 33 = 210 bytes, and 2 more make 212, a multiple of 4. With the 4096
// bytes before the segment and 5 * 40 of section headers that gives the overhead of 4508.
constexpr uint32_t shdr_gap = 2;
static_assert((tables_size + shdr_gap) % 4 == 0);
static_assert(elf_segment_offset + tables_size + shdr_gap + section_count * shdr_size ==
              elf_container_overhead);

// Writes little-endian fields into a buffer at a moving position.
class LeWriter {
 public:
  // Keeps a reference and never grows the buffer, so out must already have its final size and
  // outlive the writer. Positions are not checked.
  LeWriter(std::vector<uint8_t>& out, size_t pos) : out_(out), pos_(pos) {}
  void u8(uint8_t v) { out_[pos_++] = v; }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void bytes(std::string_view s) {
    std::copy(s.begin(), s.end(), out_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ += s.size();
  }

 private:
  std::vector<uint8_t>& out_;
  size_t pos_;
};

struct Layout {
  uint32_t text_size;  // N
  uint32_t symtab_offset;
  uint32_t strtab_offset;
  uint32_t shstrtab_offset;
  uint32_t shdr_offset;
  uint32_t file_size;
};

// For raw_size 5 the text is padded to 8, so .symtab is at 0x1008, .strtab at 0x1068, .shstrtab at
// 0x10B9, the section headers at 0x10DC, and the file is 0x11A4 = 8 + 4508 bytes long.
Layout layout_for(uint32_t raw_size) {
  Layout l{};
  l.text_size = raw_size;
  l.symtab_offset = elf_segment_offset + ((raw_size + 3) & ~uint32_t{3});
  l.strtab_offset = l.symtab_offset + symtab_size;
  l.shstrtab_offset = l.strtab_offset + static_cast<uint32_t>(strtab.size());
  l.shdr_offset = l.shstrtab_offset + static_cast<uint32_t>(shstrtab.size()) + shdr_gap;
  l.file_size = l.shdr_offset + section_count * shdr_size;
  return l;
}

void write_elf_header(LeWriter w, const Layout& l, uint32_t load_address) {
  w.bytes(
      std::string_view("\x7F"
                       "ELF",
                       4));
  w.u8(1);  // 32-bit objects
  w.u8(1);  // little-endian
  w.u8(1);  // identification version
  for (int i = 0; i < 9; ++i) {
    w.u8(0);  // OS/ABI System V, ABI version 0, padding
  }
  w.u16(2);  // ET_EXEC
  w.u16(8);  // EM_MIPS
  w.u32(1);  // EV_CURRENT
  // The entry point is the first byte of the raw image, which must therefore begin with code.
  w.u32(load_address);
  // The program header table directly follows this header, where make_elf_container places it.
  w.u32(ehdr_size);
  w.u32(l.shdr_offset);
  w.u32(0);  // no architecture or ABI flags
  w.u16(ehdr_size);
  w.u16(phdr_size);
  w.u16(1);
  w.u16(shdr_size);
  w.u16(section_count);
  w.u16(shn_shstrtab);
}

void write_program_header(LeWriter w, const Layout& l, uint32_t load_address) {
  w.u32(1);  // PT_LOAD
  w.u32(elf_segment_offset);
  w.u32(load_address);
  w.u32(load_address);
  w.u32(l.text_size);
  w.u32(l.text_size);  // no zero-filled memory
  w.u32(5);            // PF_R | PF_X
  w.u32(elf_segment_offset);
}

// Takes the writer by reference, unlike the functions that write a whole part, so that each call
// continues where the last one ended.
void write_symbol(LeWriter& w, uint32_t name, uint32_t value, uint8_t info, uint16_t shndx) {
  w.u32(name);
  w.u32(value);
  w.u32(0);  // size
  w.u8(info);
  w.u8(0);  // default visibility
  w.u16(shndx);
}

void write_symbols(LeWriter w, const Layout& l, uint32_t load_address) {
  // ELF reserves symbol 0 as an all-zero entry and wants local symbols before global ones. The
  // first global is therefore index 2, which the .symtab section header repeats; adding a local
  // symbol changes both that number and symbol_count.
  write_symbol(w, 0, 0, 0, 0);
  write_symbol(w, 0, load_address, stb_local_stt_section, shn_text);
  write_symbol(w, name_startup, load_address, stb_global_stt_notype, shn_text);
  // The size is a plain number, not a place in .text, so it is an absolute symbol that relocation
  // would leave alone.
  write_symbol(w, name_bin_size, l.text_size, stb_global_stt_notype, shn_abs);
  write_symbol(w, name_bin_start, load_address, stb_global_stt_notype, shn_text);
  write_symbol(w, name_bin_end, load_address + l.text_size, stb_global_stt_notype, shn_text);
}

struct SectionHeader {
  uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
};

void write_section_headers(LeWriter w, const Layout& l, uint32_t load_address) {
  const std::array<SectionHeader, section_count> table{{
      {},
      {name_text, sht_progbits, shf_alloc_execinstr, load_address, elf_segment_offset, l.text_size,
       0, 0, 1, 0},
      // sh_link names .strtab; sh_info is the index of the first global symbol.
      {name_symtab, sht_symtab, 0, 0, l.symtab_offset, symtab_size, shn_strtab, 2, 4, sym_size},
      {name_strtab, sht_strtab, 0, 0, l.strtab_offset, static_cast<uint32_t>(strtab.size()), 0, 0,
       1, 0},
      {name_shstrtab, sht_strtab, 0, 0, l.shstrtab_offset, static_cast<uint32_t>(shstrtab.size()),
       0, 0, 1, 0},
  }};
  // The fields go out in the order ELF32 lays them down, ten words or 40 bytes per header,
  // matching shdr_size.
  for (const SectionHeader& s : table) {
    for (uint32_t field : {s.name, s.type, s.flags, s.addr, s.offset, s.size, s.link, s.info,
                           s.addralign, s.entsize}) {
      w.u32(field);
    }
  }
}

}  // namespace

uint64_t elf_container_max_raw_size(uint32_t load_address) {
  // Rounding down to a multiple of 4 leaves room for the padding: the limit is 0xFFFFFFFF - 4508 =
  // 4294962787, cut to 4294962784, and a raw image of that size needs none.
  const uint64_t by_file_size = (UINT64_C(0xFFFFFFFF) - elf_container_overhead) & ~UINT64_C(3);
  // At load address 0x80000000 this allows 0x7FFFFFFF bytes, which puts the end symbol at
  // 0xFFFFFFFF, the last value 32 bits can hold.
  const uint64_t by_address = UINT64_C(0xFFFFFFFF) - load_address;
  return std::min(by_file_size, by_address);
}

std::vector<uint8_t> make_elf_container(std::span<const uint8_t> raw, uint32_t load_address) {
  if (raw.empty()) {
    throw std::invalid_argument("the raw image is empty");
  }
  if (load_address % elf_segment_offset != 0) {
    throw std::invalid_argument("the load address is not a multiple of 0x1000");
  }
  // Must come before layout_for: it ensures that the narrowing to 32 bits and the offset sums
  // there do not wrap.
  if (raw.size() > elf_container_max_raw_size(load_address)) {
    throw std::length_error("the raw image does not fit below the end of the 32-bit address space");
  }

  const Layout l = layout_for(static_cast<uint32_t>(raw.size()));
  // The zero fill supplies the gap before the segment, the padding after the raw image and the two
  // bytes before the section headers, which nothing writes later.
  std::vector<uint8_t> out(l.file_size, 0);
  write_elf_header(LeWriter(out, 0), l, load_address);
  write_program_header(LeWriter(out, ehdr_size), l, load_address);
  std::copy(raw.begin(), raw.end(), out.begin() + elf_segment_offset);
  write_symbols(LeWriter(out, l.symtab_offset), l, load_address);
  LeWriter(out, l.strtab_offset).bytes(strtab);
  LeWriter(out, l.shstrtab_offset).bytes(shstrtab);
  write_section_headers(LeWriter(out, l.shdr_offset), l, load_address);
  return out;
}
