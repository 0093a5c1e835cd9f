/*
 * Turns a 32-bit little-endian MIPS executable into its entry address and loadable segments.
 * parse_elf checks the identification and header fields first, then walks the program headers; its
 * Reader throws, with the file's name in the message, for anything outside the file. read_file
 * brings a whole file into memory in the form parse_elf takes.
 */
#include "image_loader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "mips_isa.h"

namespace sim {
namespace {

constexpr uint16_t et_exec = 2;
constexpr uint16_t em_mips = 8;
constexpr uint32_t pt_load = 1;
constexpr uint32_t pf_x = 1;
constexpr size_t ehdr_size = 52;
constexpr size_t phdr_size = 32;

// Bounds-checked access to the file's bytes. It holds a view and a reference, so the buffer and
// the name must both outlive it.
class Reader {
 public:
  Reader(std::span<const uint8_t> file, const std::string& name) : file_(file), name_(name) {}

  uint32_t u32(size_t at) const { return get(at, 4); }
  uint16_t u16(size_t at) const { return static_cast<uint16_t>(get(at, 2)); }
  uint8_t u8(size_t at) const { return static_cast<uint8_t>(get(at, 1)); }

  std::span<const uint8_t> bytes(uint32_t offset, uint32_t size) const {
    // The first test keeps the subtraction from wrapping, and subtracting avoids an overflowing
    // sum. In a 100-byte file, offset 90 with size 20 fails because only 10 bytes remain.
    if (offset > file_.size() || size > file_.size() - offset) {
      fail("segment bytes " + std::to_string(offset) + "+" + std::to_string(size) +
           " lie past the end of the file");
    }
    return file_.subspan(offset, size);
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(name_ + ": " + what);
  }

 private:
  uint32_t get(size_t at, size_t n) const {
    if (at + n > file_.size()) fail("truncated (needs " + std::to_string(at + n) + " bytes)");
    uint32_t v = 0;
    // Puts the lowest byte first whatever the host's byte order: bytes 34 12 give 0x1234.
    for (size_t i = 0; i < n; ++i) v |= uint32_t{file_[at + i]} << (8 * i);
    return v;
  }

  std::span<const uint8_t> file_;
  const std::string& name_;
};

}  // namespace

ElfImage parse_elf(std::span<const uint8_t> file, const std::string& name) {
  const Reader r(file, name);
  // The size is tested first so that memcmp never reads past a short file. The literal is split
  // because E is a hex digit and would otherwise join the \x7F escape.
  if (file.size() < ehdr_size || std::memcmp(file.data(),
                                             "\x7F"
                                             "ELF",
                                             4) != 0)
    r.fail("not an ELF file");
  if (r.u8(4) != 1) r.fail("not a 32-bit ELF file");
  // Has to precede the wider fields, which get() assembles as little-endian.
  if (r.u8(5) != 1) r.fail("not a little-endian ELF file");
  if (r.u16(16) != et_exec) r.fail("not an executable (e_type " + std::to_string(r.u16(16)) + ")");
  if (r.u16(18) != em_mips) r.fail("not a MIPS file (e_machine " + std::to_string(r.u16(18)) + ")");

  ElfImage image{r.u32(24), {}};
  const uint32_t phoff = r.u32(28);
  const uint16_t phentsize = r.u16(42);
  const uint16_t phnum = r.u16(44);
  // Larger entries are accepted, since the loop steps by phentsize. A file without program headers
  // skips this test and fails at the end for having no loadable segment.
  if (phnum != 0 && phentsize < phdr_size) r.fail("program headers too small");
  for (uint16_t i = 0; i < phnum; ++i) {
    // With phoff 52 and 32-byte entries, header 2 starts at 116.
    const size_t ph = size_t{phoff} + size_t{i} * phentsize;
    if (r.u32(ph) != pt_load) continue;
    const uint32_t offset = r.u32(ph + 4);
    const uint32_t filesz = r.u32(ph + 16);
    const uint32_t memsz = r.u32(ph + 20);
    // The file part may be shorter than the memory part, as with zero-initialised data, so memsz
    // is stored beside the bytes.
    if (filesz > memsz) r.fail("segment " + std::to_string(i) + " has p_filesz > p_memsz");
    const auto bytes = r.bytes(offset, filesz);
    image.segments.push_back(LoadSegment{r.u32(ph + 8),
                                         to_physical(r.u32(ph + 12)),
                                         memsz,
                                         (r.u32(ph + 24) & pf_x) != 0,
                                         {bytes.begin(), bytes.end()}});
  }
  if (image.segments.empty()) r.fail("no loadable segment");
  return image;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open");
  // The extra parentheses keep this from being parsed as a function declaration. An empty file
  // gives an empty vector.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(path + ": read error");
  return bytes;
}

}  // namespace sim
