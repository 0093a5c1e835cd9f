// The ELF writer: exact bytes for the target's raw image length, the layout
// rules for every padding length, and a read-back by libelf and readelf.
#include "elf_container.h"
#include "tool_test_support.h"

#include <gelf.h>
#include <gtest/gtest.h>
#include <libelf.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace {

// Containers are built in memory with make_elf_container and compared with values worked out
// separately, first as bytes at absolute offsets and then field by field through libelf. One suite
// shares a single large container between its tests, while a parameterised suite builds a new one
// for every size and address. Small helpers produce test input, pick little-endian words out of
// the result and assemble expected tables. Expected names come from objcopy's output and from this
// executable's own section table. The last test probes the size and address limits from both
// sides.
constexpr uint32_t target_load = 0x80001000;
// One more than a multiple of four, so this image needs three padding bytes, the most a 4-byte
// alignment can ask for.
constexpr uint32_t target_n = 5110345;  // 0x4DFA49

// A raw image whose bytes differ from their neighbours, so a shifted copy shows.
std::vector<uint8_t> raw_image(size_t size) {
  std::vector<uint8_t> raw(size);
  for (size_t i = 0; i < size; ++i) {
    // Neighbours differ by 7, or by 8 where i >> 8 steps: byte 255 is 0xFC and byte 256 is 0x04.
    // Without the i >> 8 term the pattern would repeat every 256 bytes and hide a copy shifted by
    // that much.
    raw[i] = static_cast<uint8_t>(i * 7 + 3 + (i >> 8));
  }
  return raw;
}

// The at() calls make a read past the end throw instead of returning stray memory. The top byte is
// cast before its shift, since as an int a value of 0x80 or more would be shifted into the sign
// bit.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
         static_cast<uint32_t>(b.at(at + 3)) << 24;
}

// Lowest byte first whatever the host's byte order: 0x00010003 becomes 03 00 01 00. Expected
// tables can thus be written as 32-bit words and compared with raw file bytes.
std::vector<uint8_t> le_words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) {
      out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
  }
  return out;
}

// The bounds check is a non-fatal expectation, so the end is also clamped to the vector. A file
// that is too short then gives a shorter slice and a failed comparison. Only the end is clamped:
// at itself must not lie beyond the vector's size.
std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t at, size_t size) {
  EXPECT_LE(at + size, b.size());
  return {b.begin() + static_cast<std::ptrdiff_t>(at),
          b.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, b.size()))};
}

// Tests the half-open range from..to without a bounds check, so both ends must lie within b. An
// empty range counts as zero, which lets callers pass the padding range even when there is no
// padding.
bool all_zero(const std::vector<uint8_t>& b, size_t from, size_t to) {
  return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from),
                     b.begin() + static_cast<std::ptrdiff_t>(to), [](uint8_t x) { return x == 0; });
}

// Keeps the bytes and the libelf descriptor together, because elf_memory works on the caller's
// buffer and does not copy it. The buffer therefore has to stay in place until elf_end has run.
// Strings obtained through get() belong to the descriptor and end with this object.
class ElfReader {
 public:
  explicit ElfReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    // libelf refuses to open anything until the version has been agreed, so this call must come
    // before elf_memory.
    elf_version(EV_CURRENT);
    // The result is null when libelf cannot open the buffer. It is kept as it is, and callers test
    // get() before using it.
    elf_ = elf_memory(reinterpret_cast<char*>(bytes_.data()), bytes_.size());
  }
  // Two copies would hold the same descriptor and end it twice.
  ElfReader(const ElfReader&) = delete;
  ElfReader& operator=(const ElfReader&) = delete;
  // The destructor's body runs before the members are destroyed, so the descriptor is closed while
  // bytes_ still exists.
  ~ElfReader() { elf_end(elf_); }
  Elf* get() const { return elf_; }

 private:
  std::vector<uint8_t> bytes_;
  Elf* elf_;
};

// Names of the ELF file's symbols (or sections), as libelf reads them.
std::vector<std::string> elf_names(std::vector<uint8_t> bytes, bool sections) {
  ElfReader reader(std::move(bytes));
  Elf* e = reader.get();
  size_t shstrndx = 0;
  std::vector<std::string> names;
  // An unreadable file gives an empty list and not a failure here; the callers notice because the
  // names they expect are absent.
  if (e == nullptr || elf_getshdrstrndx(e, &shstrndx) != 0) return names;
  // Starting from nullptr, elf_nextscn gives section 1 first, so the null section at index 0 never
  // adds a name.
  for (Elf_Scn* scn = elf_nextscn(e, nullptr); scn != nullptr; scn = elf_nextscn(e, scn)) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) == nullptr) continue;
    if (sections) {
      // elf_strptr points into data owned by the reader. Building a std::string copies the name,
      // so the list outlives the reader.
      names.emplace_back(elf_strptr(e, shstrndx, sh.sh_name));
    } else if (sh.sh_type == SHT_SYMTAB) {
      Elf_Data* data = elf_getdata(scn, nullptr);
      GElf_Sym sym;
      // gelf_getsym returns null past the last symbol, which ends the loop without computing a
      // count from the section size.
      for (int i = 0; data != nullptr && gelf_getsym(data, i, &sym) != nullptr; ++i) {
        // Keeps just the globals, which leaves out the null symbol and local entries such as
        // section symbols. The names are in the string table that the symbol table's sh_link
        // points to.
        if (GELF_ST_BIND(sym.st_info) == STB_GLOBAL)
          names.emplace_back(elf_strptr(e, sh.sh_link, sym.st_name));
      }
    }
  }
  return names;
}

// A string table: a NUL, then each name ended by a NUL.
std::vector<uint8_t> string_table(const std::vector<std::string>& names) {
  // The leading NUL makes offset 0 the empty name. With "startup" as the first name, it starts at
  // offset 1 and the next at 1 + 8 = 9, the offsets that the expected symbol table uses.
  std::vector<uint8_t> table{0};
  for (const std::string& name : names) {
    table.insert(table.end(), name.begin(), name.end());
    table.push_back(0);
  }
  return table;
}

// The names that objcopy gives a file called loader.bin, which the
// container's symbols follow, by their last part ("size", "start", "end").
std::vector<std::string> objcopy_binary_names() {
  ScratchDir dir;
  write_file(dir / "loader.bin", {1, 2, 3});
  // objcopy derives the symbol names from the input path as it is given, so the shell first
  // changes into the folder and passes the bare file name. The "sh" argument fills $0, which makes
  // the folder $1 and objcopy $2.
  const ToolResult r = run_program(
      "/bin/sh", {"-c", "cd \"$1\" && \"$2\" -I binary -O elf32-little loader.bin loader.o", "sh",
                  dir.path(), OBJCOPY_PATH});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::vector<std::string> found = elf_names(read_file(dir / "loader.o"), false);
  std::vector<std::string> ordered;
  // Puts the names into the order of the container's symbol table, whatever order objcopy wrote
  // them in. String table offsets depend on that order.
  for (const char* part : {"_size", "_start", "_end"}) {
    for (const std::string& name : found) {
      if (name.ends_with(part)) ordered.push_back(name);
    }
  }
  EXPECT_EQ(ordered.size(), 3u);
  return ordered;
}

// Builds the image of about 5 MB and its container once for the whole suite. The tests share them
// through const accessors, so none can change what another sees.
class TargetContainer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    raw_ = new std::vector<uint8_t>(raw_image(target_n));
    elf_ = new std::vector<uint8_t>(make_elf_container(*raw_, target_load));
  }
  static void TearDownTestSuite() {
    delete raw_;
    delete elf_;
  }
  static const std::vector<uint8_t>& elf() { return *elf_; }
  static const std::vector<uint8_t>& raw() { return *raw_; }

 private:
  // Plain pointers filled in SetUpTestSuite, so nothing is built during static initialisation. The
  // accessors dereference them unchecked and are valid only between suite set-up and tear-down.
  static inline std::vector<uint8_t>* raw_ = nullptr;
  static inline std::vector<uint8_t>* elf_ = nullptr;
};

TEST_F(TargetContainer, RegionsLieAtTheirFixedOffsets) {
  // The padded image is 5110348 bytes, and the rest adds 4508: 4096 before the image, 96 + 81 + 33
  // for the tables, 2 for alignment and 200 for the section headers. The check is fatal because
  // the iterator-based checks below rely on this size.
  ASSERT_EQ(elf().size(), 5114856u);
  EXPECT_TRUE(std::equal(raw().begin(), raw().end(), elf().begin() + 0x1000));
  EXPECT_TRUE(all_zero(elf(), 0x4E0A49, 0x4E0A4C)) << "3 zero bytes after .text";
  EXPECT_TRUE(all_zero(elf(), 0x4E0B1E, 0x4E0B20)) << "2 zero bytes before the section headers";
  EXPECT_EQ(le32(elf(), 32), 0x4E0B20u) << "e_shoff";

  // sh_offset of .symtab, .strtab, .shstrtab (field 4 of entries 2..4).
  EXPECT_EQ(le32(elf(), 0x4E0B20 + 2 * 40 + 16), 0x4E0A4Cu);
  // Each table starts where the one before it ends: 0x4E0A4C + 96 is 0x4E0AAC, and 81 bytes on is
  // 0x4E0AFD.
  EXPECT_EQ(le32(elf(), 0x4E0B20 + 3 * 40 + 16), 0x4E0AACu);
  EXPECT_EQ(le32(elf(), 0x4E0B20 + 4 * 40 + 16), 0x4E0AFDu);

  // st_value of _binary_loader_bin_size (entry 3) and _binary_loader_bin_end (entry 5).
  EXPECT_EQ(le32(elf(), 0x4E0A4C + 3 * 16 + 4), 0x4DFA49u);
  // The end symbol follows the unpadded image: 0x80001000 + 0x4DFA49 = 0x804E0A49. Using the
  // padded length would give 0x804E0A4C.
  EXPECT_EQ(le32(elf(), 0x4E0A4C + 5 * 16 + 4), 0x804E0A49u);
}

// The first 84 bytes are the 52-byte ELF header and one 32-byte program header. The unlabelled
// halfwords before the program header give the header's size, the program headers' size and count
// (32, 1), the section headers' size and count (40, 5) and the index of .shstrtab (4).
TEST_F(TargetContainer, HeadersAreExactAndFollowedByZerosUpTo0x1000) {
  // clang-format off
  const std::vector<uint8_t> expected = {
      // e_ident
      0x7F, 0x45, 0x4C, 0x46, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x02, 0x00, 0x08, 0x00,  // e_type ET_EXEC, e_machine EM_MIPS
      0x01, 0x00, 0x00, 0x00,  // e_version
      0x00, 0x10, 0x00, 0x80,  // e_entry
      0x34, 0x00, 0x00, 0x00,  // e_phoff
      0x20, 0x0B, 0x4E, 0x00,  // e_shoff
      0x00, 0x00, 0x00, 0x00,  // e_flags
      0x34, 0x00, 0x20, 0x00, 0x01, 0x00, 0x28, 0x00, 0x05, 0x00, 0x04, 0x00,
      // program header
      0x01, 0x00, 0x00, 0x00,  // PT_LOAD
      0x00, 0x10, 0x00, 0x00,  // p_offset
      0x00, 0x10, 0x00, 0x80,  // p_vaddr
      0x00, 0x10, 0x00, 0x80,  // p_paddr
      0x49, 0xFA, 0x4D, 0x00,  // p_filesz
      0x49, 0xFA, 0x4D, 0x00,  // p_memsz
      0x05, 0x00, 0x00, 0x00,  // PF_R | PF_X
      0x00, 0x10, 0x00, 0x00,  // p_align
  };
  // clang-format on
  ASSERT_EQ(expected.size(), 84u);
  EXPECT_EQ(slice(elf(), 0, 84), expected);
  EXPECT_TRUE(all_zero(elf(), 84, 0x1000));
}

TEST_F(TargetContainer, TablesAreExact) {
  // Four words make one 16-byte symbol: name offset, value, size, then st_info, st_other and
  // st_shndx packed together. In 0x00010010 the low byte 0x10 is a global symbol without a type
  // and the upper half is section 1; in 0xFFF10010 the upper half is SHN_ABS.
  const std::vector<uint8_t> symtab = le_words({
      0,  0,          0, 0x00000000,  // null symbol
      0,  0x80001000, 0, 0x00010003,  // .text section symbol
      1,  0x80001000, 0, 0x00010010,  // startup
      9,  0x004DFA49, 0, 0xFFF10010,  // _binary_loader_bin_size, absolute
      33, 0x80001000, 0, 0x00010010,  // _binary_loader_bin_start
      58, 0x804E0A49, 0, 0x00010010,  // _binary_loader_bin_end
  });
  EXPECT_EQ(slice(elf(), 0x4E0A4C, 96), symtab);

  // The names from other sources than the writer: objcopy's for the
  // binary's three, the host linker's for the sections (this test's own
  // executable has all four).
  std::vector<std::string> symbol_names{"startup"};
  for (const std::string& name : objcopy_binary_names()) symbol_names.push_back(name);
  const std::vector<std::string> section_names{".symtab", ".strtab", ".shstrtab", ".text"};
  // This needs an unstripped test executable, since stripping removes .symtab and .strtab.
  const std::vector<std::string> host_sections = elf_names(read_file("/proc/self/exe"), true);
  for (const std::string& name : section_names) {
    EXPECT_NE(std::find(host_sections.begin(), host_sections.end(), name), host_sections.end())
        << name;
  }
  EXPECT_EQ(slice(elf(), 0x4E0AAC, 81), string_table(symbol_names));
  EXPECT_EQ(slice(elf(), 0x4E0AFD, 33), string_table(section_names));

  // Ten words make one section header, and entries run on across the rows: the null entry, then
  // .text from the word 27, its name's offset in .shstrtab. For .symtab, link 3 is the index of
  // .strtab and info 2 is the index of the first global symbol.
  const std::vector<uint8_t> sections = le_words({
      0,  0, 0, 0, 0,        0,  0, 0, 0, 0,  27, 1, 6, 0x80001000, 0x1000,   0x4DFA49, 0, 0, 1, 0,
      1,  2, 0, 0, 0x4E0A4C, 96, 3, 2, 4, 16, 9,  3, 0, 0,          0x4E0AAC, 81,       0, 0, 1, 0,
      17, 3, 0, 0, 0x4E0AFD, 33, 0, 0, 1, 0,
  });
  EXPECT_EQ(slice(elf(), 0x4E0B20, 200), sections);
  // The section headers are the last thing in the file, with no bytes after them.
  EXPECT_EQ(0x4E0B20u + 200, elf().size());
}

TEST_F(TargetContainer, ReadelfAcceptsItWithoutWarnings) {
  if (std::string(READELF_PATH).empty()) {
    GTEST_SKIP() << "readelf not found at configure time";
  }
  ScratchDir dir;
  write_file(dir / "loader.elf", elf());
  const ToolResult r = run_program(READELF_PATH, {"-a", "-W", dir / "loader.elf"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // readelf can print a warning and still exit with 0, so its error output is checked as well as
  // its status.
  EXPECT_EQ(r.err, "");
  // These lines are matched with readelf's own column spacing. Some numbers are decimal: 5114656
  // is the section header offset 0x4E0B20.
  for (const char* line : {
           "Entry point address:               0x80001000",
           "Start of section headers:          5114656 (bytes into file)",
           "  LOAD           0x001000 0x80001000 0x80001000 0x4dfa49 0x4dfa49 R E 0x1000",
           "   00     .text \n",
           "  [ 1] .text             PROGBITS        80001000 001000 4dfa49 00  AX  0   0  1",
           "     2: 80001000     0 NOTYPE  GLOBAL DEFAULT    1 startup",
           "     3: 004dfa49     0 NOTYPE  GLOBAL DEFAULT  ABS _binary_loader_bin_size",
           "     5: 804e0a49     0 NOTYPE  GLOBAL DEFAULT    1 _binary_loader_bin_end",
       }) {
    EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "\n" << r.out;
  }
}

// The layout for each amount of padding, read back through libelf.
struct LayoutCase {
  // The remainder modulo 4 decides the padding: 1, 2, 3 and 0 give 3, 2, 1 and 0 zero bytes.
  size_t raw_size;
  uint32_t load_address;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the same namespace as LayoutCase.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.raw_size << " bytes at 0x" << std::hex << c.load_address;
}

class ContainerLayout : public ::testing::TestWithParam<LayoutCase> {};

// Owns a libelf descriptor over a copy of the container.

TEST_P(ContainerLayout, LibelfReadsBackEveryField) {
  const auto [n, load] = GetParam();
  // Rounds up to a multiple of four: 1 becomes 4, 4 stays 4 and 5110345 becomes 5110348. Offsets
  // after the image count from m, while sizes and the end symbol use n.
  const uint32_t m = static_cast<uint32_t>((n + 3) / 4 * 4);
  const std::vector<uint8_t> raw = raw_image(n);
  const std::vector<uint8_t> bytes = make_elf_container(raw, load);

  // Fatal, because the range checks that follow index the vector up to offsets derived from m.
  ASSERT_EQ(bytes.size(), m + 4508u);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), bytes.begin() + 0x1000));
  EXPECT_TRUE(all_zero(bytes, 84, 0x1000));
  EXPECT_TRUE(all_zero(bytes, 0x1000 + n, 0x1000 + m));
  // The three tables take 96 + 81 + 33 = 210 bytes after the padded image. Two zeros bring that to
  // 212, so the section headers start on a multiple of four.
  EXPECT_TRUE(all_zero(bytes, 0x1000 + m + 210, 0x1000 + m + 212));

  // The reader takes its argument by value and works on its own copy.
  ElfReader reader(bytes);
  Elf* e = reader.get();
  ASSERT_NE(e, nullptr) << elf_errmsg(-1);
  ASSERT_EQ(elf_kind(e), ELF_K_ELF);
  ASSERT_EQ(gelf_getclass(e), ELFCLASS32);

  // The GElf types hold fields of either ELF class in their widest form. That is why the class is
  // checked separately above: these values alone would not show a 32-bit file.
  GElf_Ehdr eh;
  ASSERT_NE(gelf_getehdr(e, &eh), nullptr) << elf_errmsg(-1);
  EXPECT_EQ(eh.e_ident[EI_DATA], ELFDATA2LSB);
  EXPECT_EQ(eh.e_ident[EI_OSABI], ELFOSABI_SYSV);
  EXPECT_EQ(eh.e_type, ET_EXEC);
  EXPECT_EQ(eh.e_machine, EM_MIPS);
  EXPECT_EQ(eh.e_entry, load);
  EXPECT_EQ(eh.e_flags, 0u);
  EXPECT_EQ(eh.e_shoff, 0x1000u + m + 212);
  EXPECT_EQ(eh.e_shstrndx, 4);

  size_t phnum = 0;
  ASSERT_EQ(elf_getphdrnum(e, &phnum), 0);
  ASSERT_EQ(phnum, 1u);
  GElf_Phdr ph;
  ASSERT_NE(gelf_getphdr(e, 0, &ph), nullptr);
  EXPECT_EQ(ph.p_type, PT_LOAD);
  EXPECT_EQ(ph.p_offset, 0x1000u);
  EXPECT_EQ(ph.p_vaddr, load);
  EXPECT_EQ(ph.p_paddr, load);
  EXPECT_EQ(ph.p_filesz, n);
  EXPECT_EQ(ph.p_memsz, n);
  EXPECT_EQ(ph.p_flags, static_cast<GElf_Word>(PF_R | PF_X));
  EXPECT_EQ(ph.p_align, 0x1000u);

  // After the name, the members follow the field order of an ELF section header, so a row reads
  // like one line of readelf's section list.
  struct ExpectedSection {
    const char* name;
    GElf_Word type;
    GElf_Xword flags;
    GElf_Addr addr;
    GElf_Off offset;
    GElf_Xword size;
    GElf_Word link, info;
    GElf_Xword addralign, entsize;
  };
  const std::array<ExpectedSection, 4> sections{{
      {".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, load, 0x1000, n, 0, 0, 1, 0},
      {".symtab", SHT_SYMTAB, 0, 0, 0x1000 + m, 96, 3, 2, 4, 16},
      {".strtab", SHT_STRTAB, 0, 0, 0x1000 + m + 96, 81, 0, 0, 1, 0},
      {".shstrtab", SHT_STRTAB, 0, 0, 0x1000 + m + 177, 33, 0, 0, 1, 0},
  }};
  // The count includes the null section, hence five for the four rows above.
  size_t shnum = 0;
  ASSERT_EQ(elf_getshdrnum(e, &shnum), 0);
  ASSERT_EQ(shnum, 5u);
  for (size_t i = 0; i < sections.size(); ++i) {
    const ExpectedSection& want = sections[i];
    SCOPED_TRACE(want.name);
    GElf_Shdr sh;
    // Row i describes section i + 1, because the table leaves out the null section.
    ASSERT_NE(gelf_getshdr(elf_getscn(e, i + 1), &sh), nullptr);
    EXPECT_STREQ(elf_strptr(e, eh.e_shstrndx, sh.sh_name), want.name);
    EXPECT_EQ(sh.sh_type, want.type);
    EXPECT_EQ(sh.sh_flags, want.flags);
    EXPECT_EQ(sh.sh_addr, want.addr);
    EXPECT_EQ(sh.sh_offset, want.offset);
    EXPECT_EQ(sh.sh_size, want.size);
    EXPECT_EQ(sh.sh_link, want.link);
    EXPECT_EQ(sh.sh_info, want.info);
    EXPECT_EQ(sh.sh_addralign, want.addralign);
    EXPECT_EQ(sh.sh_entsize, want.entsize);
  }

  struct ExpectedSymbol {
    const char* name;
    GElf_Addr value;
    unsigned char info;
    GElf_Section shndx;
  };
  // The order matters: ELF wants local symbols before globals, and the .symtab row's info value of
  // 2 is the index where "startup" begins the globals.
  const std::array<ExpectedSymbol, 6> symbols{{
      {"", 0, 0, SHN_UNDEF},
      {"", load, GELF_ST_INFO(STB_LOCAL, STT_SECTION), 1},
      {"startup", load, GELF_ST_INFO(STB_GLOBAL, STT_NOTYPE), 1},
      {"_binary_loader_bin_size", n, GELF_ST_INFO(STB_GLOBAL, STT_NOTYPE), SHN_ABS},
      {"_binary_loader_bin_start", load, GELF_ST_INFO(STB_GLOBAL, STT_NOTYPE), 1},
      {"_binary_loader_bin_end", load + n, GELF_ST_INFO(STB_GLOBAL, STT_NOTYPE), 1},
  }};
  // Section 2 is .symtab, and the 3 passed to elf_strptr below is .strtab. Both positions were
  // established by the section loop.
  Elf_Data* symdata = elf_getdata(elf_getscn(e, 2), nullptr);
  ASSERT_NE(symdata, nullptr);
  for (size_t i = 0; i < symbols.size(); ++i) {
    SCOPED_TRACE(i);
    GElf_Sym sym;
    ASSERT_NE(gelf_getsym(symdata, static_cast<int>(i), &sym), nullptr);
    EXPECT_STREQ(elf_strptr(e, 3, sym.st_name), symbols[i].name);
    EXPECT_EQ(sym.st_value, symbols[i].value);
    EXPECT_EQ(sym.st_size, 0u);
    EXPECT_EQ(sym.st_info, symbols[i].info);
    EXPECT_EQ(sym.st_other, STV_DEFAULT);
    EXPECT_EQ(sym.st_shndx, symbols[i].shndx);
  }
}

// Sizes 1 to 4 cover every amount of padding. 5110345 and 5110348 pad to the same length, so both
// files have 5114856 bytes and differ in n alone. 4097 takes the image just past one page and uses
// another load address.
INSTANTIATE_TEST_SUITE_P(PaddingAndAddresses, ContainerLayout,
                         ::testing::Values(LayoutCase{1, target_load}, LayoutCase{2, target_load},
                                           LayoutCase{3, target_load}, LayoutCase{4, target_load},
                                           LayoutCase{target_n, target_load},
                                           LayoutCase{5110348, target_load},
                                           LayoutCase{4097, 0x80100000}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique in the suite. The address appears in decimal, as in
                           // n1_at_2147487744.
                           return "n" + std::to_string(info.param.raw_size) + "_at_" +
                                  std::to_string(info.param.load_address);
                         });

TEST(ContainerLimits, RejectsWhatCannotBeDescribed) {
  EXPECT_THROW(make_elf_container({}, target_load), std::invalid_argument);
  const std::vector<uint8_t> raw(0x1000, 0xAA);
  // The size is acceptable here, so the address alone causes the refusal. The segment lies at file
  // offset 0x1000 with an alignment of 0x1000, and ELF requires address and offset to agree modulo
  // that alignment.
  EXPECT_THROW(make_elf_container(raw, target_load + 4), std::invalid_argument);

  // At the top of the address space the end symbol must still fit in 32 bits.
  EXPECT_EQ(elf_container_max_raw_size(0xFFFFF000), 0xFFFu);
  // 0xFFFFF000 + 0x1000 is 0x100000000, one more than 32 bits hold. A size problem raises
  // length_error, which tells it apart from the invalid_argument cases above.
  EXPECT_THROW(make_elf_container(raw, 0xFFFFF000), std::length_error);
  const std::vector<uint8_t> fits(raw.begin(), raw.end() - 1);
  const std::vector<uint8_t> bytes = make_elf_container(fits, 0xFFFFF000);
  // The offset is the 0x1000 bytes before the image, then 0xFFF bytes padded to 0x1000, then
  // st_value of symbol 5. The largest image puts the end symbol at exactly 0xFFFFFFFF.
  EXPECT_EQ(le32(bytes, 0x1000 + 0x1000 + 5 * 16 + 4), 0xFFFFFFFFu);

  // Lower down, the file's own offsets are the limit.
  EXPECT_EQ(elf_container_max_raw_size(0), 0xFFFFEE60u);
  // Here the end symbol sets the limit again: 0x80001000 + 0x7FFFEFFF = 0xFFFFFFFF. At address 0
  // the file size does: 0xFFFFEE60 + 4508 = 0xFFFFFFFC, and four more bytes would pass 32 bits.
  EXPECT_EQ(elf_container_max_raw_size(target_load), 0x7FFFEFFFu);
}

}  // namespace
