// Loading images and reading symbol files.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/image_loader.h"
#include "sim/symbols.h"
#include "test_program.h"

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// An ELF32 LE MIPS executable with one PT_LOAD: 8 file bytes at KSEG1
// 0xA0300000 (physical 0x300000), 16 bytes in memory, entry in KSEG0.
std::vector<uint8_t> small_elf() {
  // The ELF header takes 52 bytes, the one program header 32 and the data 8: 92 in all, with the
  // data at offset 84.
  std::vector<uint8_t> b(52 + 32 + 8, 0);
  b[0] = 0x7F;
  b[1] = 'E';
  b[2] = 'L';
  b[3] = 'F';
  b[4] = 1;  // 32-bit
  b[5] = 1;  // little-endian
  b[6] = 1;
  put16(b, 16, 2);  // ET_EXEC
  put16(b, 18, 8);  // EM_MIPS
  put32(b, 20, 1);
  put32(b, 24, 0x80300004);  // entry
  put32(b, 28, 52);          // phoff
  put16(b, 40, 52);
  put16(b, 42, 32);
  put16(b, 44, 1);
  put32(b, 52 + 0, 1);            // PT_LOAD
  put32(b, 52 + 4, 84);           // offset
  put32(b, 52 + 8, 0x80300000);   // vaddr
  // Clearing the top three bits of a KSEG0 or KSEG1 address gives the physical one, so vaddr and
  // paddr both mean 0x00300000 although they differ as numbers.
  put32(b, 52 + 12, 0xA0300000);  // paddr
  put32(b, 52 + 16, 8);           // filesz
  put32(b, 52 + 20, 16);          // memsz
  put32(b, 52 + 24, 5);           // R X
  for (int i = 0; i < 8; ++i) b[84 + i] = static_cast<uint8_t>(0x11 * (i + 1));
  return b;
}

TEST(ImageLoader, PlacesSegmentsByPhysicalAddressAndZeroesTheRest) {
  sim::Board board;
  // The fill makes the zeroing visible: after the load, bytes 0 to 7 come from the file, 8 to 15
  // must have turned from 0xEE to 0, and byte 16, just past the segment, must still be 0xEE.
  board.fill_memory(0x80300000, 32, 0xEE);
  const sim::ElfImage image = board.load_elf(small_elf());
  EXPECT_EQ(image.entry, 0x80300004u);
  ASSERT_EQ(image.segments.size(), 1u);
  EXPECT_EQ(image.segments[0].physical_address, 0x300000u);
  EXPECT_TRUE(image.segments[0].executable);

  const std::vector<uint8_t> expected = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0,
                                         0,    0,    0,    0,    0,    0,    0,    0xEE};
  EXPECT_EQ(board.read_memory(0x80300000, 17), expected);
}

TEST(ImageLoader, RejectsFilesTheFirmwareWouldNotLoad) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
    const char* message;
  };
  // Each row spoils one property of a file that otherwise loads, so the message can be tied to
  // that change. Cut to 60 bytes, the file keeps its whole ELF header but only 8 of the program
  // header's 32 bytes.
  const Case cases[] = {
      {"not ELF", [](std::vector<uint8_t>& b) { b[1] = 'X'; }, "not an ELF file"},
      {"64-bit", [](std::vector<uint8_t>& b) { b[4] = 2; }, "not a 32-bit"},
      {"big-endian", [](std::vector<uint8_t>& b) { b[5] = 2; }, "not a little-endian"},
      {"x86", [](std::vector<uint8_t>& b) { put16(b, 18, 3); }, "not a MIPS file"},
      {"relocatable", [](std::vector<uint8_t>& b) { put16(b, 16, 1); }, "not an executable"},
      {"segment past the end",
       [](std::vector<uint8_t>& b) {
         // 84 + 9 = 93, one byte more than the file holds.
         put32(b, 52 + 16, 9);
         put32(b, 52 + 20, 9);
       },
       "past the end"},
      {"no PT_LOAD", [](std::vector<uint8_t>& b) { put32(b, 52, 6); }, "no loadable segment"},
      {"truncated", [](std::vector<uint8_t>& b) { b.resize(60); }, "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each row, since spoil changes it in place.
    std::vector<uint8_t> file = small_elf();
    c.spoil(file);
    try {
      sim::parse_elf(file, "image.elf");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("image.elf: ", 0), 0u) << e.what();
    }
  }
}

TEST(ImageLoader, PlacesARawImageAtAnyAddressAndRefusesOneBeyondRam) {
  sim::Board board;
  const std::vector<uint8_t> raw = {1, 2, 3, 4, 5};
  // The load goes through KSEG0 and the read through KSEG1; both addresses mean physical
  // 0x02000001, and the odd start shows that no alignment is required.
  board.load_raw(raw, 0x82000001);
  EXPECT_EQ(board.read_memory(0xA2000001, 5), raw);
  // The first bytes lie below physical 0x10000000 and the rest beyond it, so checking the start
  // address alone would not catch this.
  EXPECT_THROW(board.load_raw(raw, 0x8FFFFFFE), std::runtime_error);
}

TEST(Symbols, ReadsNmOutputInBothAddressWidths) {
  // Three of the seven lines count. ffffffff80001000 is a sign-extended 32-bit address and shrinks
  // to 0x80001000, while 123456789 needs 33 bits and is no such extension, so it is dropped. The
  // undefined symbol has no address, and looking it up must throw.
  std::istringstream nm(
      "82000000 T startup\n"
      "ffffffff80001000 T entry\n"
      "         U undefined_one\n"
      "\n"
      "8255fa60 B payload_remaining\n"
      "zz T not_hex\n"
      "123456789 T too_wide\n");
  const sim::SymbolTable table = sim::SymbolTable::parse(nm);
  EXPECT_EQ(table.address("startup"), 0x82000000u);
  EXPECT_EQ(table.address("entry"), 0x80001000u);
  EXPECT_EQ(table.address("payload_remaining"), 0x8255FA60u);
  EXPECT_EQ(table.all().size(), 3u);
  EXPECT_THROW(table.address("undefined_one"), std::out_of_range);
}

}  // namespace
