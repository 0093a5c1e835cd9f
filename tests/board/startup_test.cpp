// The start-up on the emulated board: processor set-up, the move to the link
// address with its cache maintenance, the cleared globals and the stack.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "boot_run.h"
#include "layout.h"
#include "sample_data.h"
#include "sim/run_report.h"

namespace {

using board_test::LoaderImage;
using sim::Reg;

const LoaderImage& startup_image() {
  static const LoaderImage image =
      board_test::image_from_payload(sample_random(3000, 1), "startup");
  return image;
}

sim::LoaderMap map_of(const LoaderImage& image, const sim::Board& board) {
  return board_test::memory_map_of(image, board.config());
}

void preset_globals(sim::Board& board, const sim::LoaderMap& m) {
  for (uint32_t a = m.globals_start; a < m.globals_end; a += 4) board.write_word(a, 0xDEAD0000 | a);
}

void expect_globals_clear(const sim::Board& board, const sim::LoaderMap& m) {
  for (uint32_t a = m.globals_start; a < m.globals_end; a += 4)
    EXPECT_EQ(board.read_word(a), 0u) << std::hex << a;
}

std::vector<sim::CodeEvent> events_of(const sim::Board& board,
                                      std::initializer_list<sim::Watched> kinds) {
  std::vector<sim::CodeEvent> out;
  for (const auto& e : board.code_log()) {
    for (auto k : kinds) {
      if (e.kind == k) out.push_back(e);
    }
  }
  return out;
}

TEST(Startup, EnteredAtTheLoadAddressMovesTheImageAndCleansTheCachesOverIt) {
  const LoaderImage& image = startup_image();
  sim::Board board;
  const sim::LoaderMap m = map_of(image, board);
  const uint32_t boot_main = image.symbol("boot_main");
  const uint32_t load = board.config().kernel_address;
  const uint32_t copy_size = m.globals_start - m.link_address;
  ASSERT_EQ(copy_size % CACHE_LINE_SIZE, 0u);

  // RAM after the loaded image holds a pattern, which the copy must carry along.
  const auto ram_after = sample_random(copy_size, 2);
  board.write_memory(load, ram_after);
  board.load_elf(image.elf);
  preset_globals(board, m);
  const auto firmware = sim::default_firmware_setup();
  board.set_firmware(firmware, load);
  board.set_write_guard(sim::startup_writes(m));

  const auto result = board.boot({.stop_at = boot_main, .budget = 20'000'000});
  ASSERT_EQ(result.outcome, sim::Outcome::stopped) << result.fault.message;

  auto expected = ram_after;
  std::copy(image.raw.begin(), image.raw.end(), expected.begin());
  EXPECT_TRUE(board.read_memory(m.link_address, copy_size) == expected)
      << "copy destination differs";

  // Every line of the copy: write back and invalidate D, then invalidate I,
  // ascending; then exactly one sync.
  const auto events = events_of(board, {sim::Watched::cache, sim::Watched::sync});
  ASSERT_EQ(events.size(), 2 * (copy_size / CACHE_LINE_SIZE) + 1);
  for (uint32_t i = 0; i < copy_size / CACHE_LINE_SIZE; ++i) {
    const uint32_t line = m.link_address + i * CACHE_LINE_SIZE;
    ASSERT_EQ(events[2 * i].kind, sim::Watched::cache);
    ASSERT_EQ(events[2 * i].op, 0x15u) << std::hex << line;
    ASSERT_EQ(events[2 * i].value, line);
    ASSERT_EQ(events[2 * i + 1].op, 0x10u) << std::hex << line;
    ASSERT_EQ(events[2 * i + 1].value, line);
  }
  EXPECT_EQ(events.back().kind, sim::Watched::sync);

  expect_globals_clear(board, m);
  EXPECT_EQ(result.state[Reg::sp], m.stack_top - LAYOUT_STACK_TOP_RESERVE);
  EXPECT_EQ(result.state.pc, boot_main);
  EXPECT_EQ(board_test::changed_firmware_registers(result.state, firmware), "");
  // ra: the run-time address of the detection point, at the load address.
  EXPECT_EQ(result.state[Reg::ra], image.symbol("run_time_address") - m.link_address + load);
  EXPECT_EQ(board.guard_hit_count(), 0u) << std::hex << board.guard_hits().front().address;
}

TEST(Startup, EnteredAtTheLinkAddressNeitherCopiesNorTouchesTheCaches) {
  const LoaderImage& image = startup_image();
  sim::Board board;
  const sim::LoaderMap m = map_of(image, board);
  const uint32_t boot_main = image.symbol("boot_main");
  board.load_raw(image.raw, m.link_address);
  preset_globals(board, m);
  auto firmware = sim::default_firmware_setup();
  firmware.status = 0x00400004;
  board.set_firmware(firmware, m.link_address);
  // Already where it runs: no copy, only the globals are cleared.
  board.set_write_guard(sim::WriteGuard().allow(m.globals_start, m.globals_end - m.globals_start));

  const auto result = board.boot({.stop_at = boot_main, .budget = 1'000'000});
  ASSERT_EQ(result.outcome, sim::Outcome::stopped) << result.fault.message;
  EXPECT_TRUE(events_of(board, {sim::Watched::cache, sim::Watched::sync}).empty());
  expect_globals_clear(board, m);
  EXPECT_EQ(result.state[Reg::sp], m.stack_top - LAYOUT_STACK_TOP_RESERVE);
  EXPECT_EQ(board_test::changed_firmware_registers(result.state, firmware), "");
  EXPECT_EQ(result.state.cp0.status, 0x10400000u);
  EXPECT_EQ(board.guard_hit_count(), 0u);
}

// Status: CU0 set, IE/EXL/ERL/KSU clear, the rest kept; the other CP0
// registers the start-up owns are written 0, in its order.
TEST(Startup, SetsUpTheProcessor) {
  const LoaderImage& image = startup_image();
  sim::Board board;
  const uint32_t boot_main = image.symbol("boot_main");
  board.load_elf(image.elf);
  auto firmware = sim::default_firmware_setup();
  ASSERT_EQ(firmware.status, 0x0040FF05u);
  board.set_firmware(firmware, board.config().kernel_address);

  const auto result = board.boot({.stop_at = boot_main, .budget = 20'000'000});
  ASSERT_EQ(result.outcome, sim::Outcome::stopped) << result.fault.message;
  EXPECT_EQ(result.state.cp0.status, 0x1040FF00u);
  EXPECT_EQ(result.state.cp0.watch_lo, 0u);
  EXPECT_EQ(result.state.cp0.cause & 0x00800300u, 0u) << "IV and the software interrupts cleared";

  struct Write {
    uint32_t reg, value;
  };
  // CP0 numbers: WatchLo 18, WatchHi 19, Cause 13, Status 12, Count 9, Compare 11.
  const std::vector<Write> expected = {{18, 0},          {19, 0}, {13, 0},
                                       {12, 0x1040FF00}, {9, 0},  {11, 0}};
  const auto writes = events_of(board, {sim::Watched::mtc0});
  ASSERT_EQ(writes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(writes[i].op, expected[i].reg) << i;
    EXPECT_EQ(writes[i].sel, 0u) << i;
    EXPECT_EQ(writes[i].value, expected[i].value) << i;
  }
  // Both hazard barriers: after the Status write and after Compare.
  EXPECT_EQ(events_of(board, {sim::Watched::ehb}).size(), 2u);
}

// globals_start = payload_end rounded up to 32, plus 512 KiB; then 32 bytes
// of globals and 8 KiB of stack.
TEST(LinkMap, PlacesGlobalsStackAndWorkspaceByThePayloadsEnd) {
  const LoaderImage& first = startup_image();
  const uint32_t payload_start = first.symbol("payload_start");
  ASSERT_EQ(payload_start % 4, 0u);
  for (uint32_t end_in_line : {0x09u, 0x00u, 0x01u}) {
    const uint32_t length = 4096 + ((end_in_line - payload_start) & 31);
    const auto image = board_test::image_from_payload(sample_random(length, end_in_line),
                                                      "placement-" + std::to_string(end_in_line));
    const uint32_t payload_end = image.symbol("payload_end");
    ASSERT_EQ(payload_end % 32, end_in_line);
    const uint32_t rounded = (payload_end + 31) & ~31u;
    SCOPED_TRACE(testing::Message() << std::hex << "payload_end " << payload_end);
    EXPECT_EQ(image.symbol("payload_start"), payload_start);
    EXPECT_EQ(image.symbol("globals_start"), rounded + 0x80000);
    EXPECT_EQ(image.symbol("globals_end"), rounded + 0x80000 + 32);
    EXPECT_EQ(image.symbol("stack_top"), rounded + 0x80000 + 32 + 0x2000);
    EXPECT_EQ(image.raw.size(), payload_end - 0x82000000u) << "the image ends with the payload";
    // The eight words, in their order.
    const uint32_t g = image.symbol("globals_start");
    EXPECT_EQ(image.symbol("payload_remaining"), g);
    EXPECT_EQ(image.symbol("payload_cursor"), g + 4);
    EXPECT_EQ(image.symbol("lzma_lc"), g + 8);
    EXPECT_EQ(image.symbol("lzma_lp"), g + 12);
    EXPECT_EQ(image.symbol("lzma_pb"), g + 16);
    EXPECT_EQ(image.symbol("lzma_probs"), g + 20);
    EXPECT_EQ(image.symbol("kernel_image_size"), g + 24);
    EXPECT_EQ(image.symbol("kernel_load_address"), g + 28);
  }
}

// The texts lie between the code and the payload, each NUL-terminated text
// starting on a 4-byte boundary with zero bytes filling the space before it.
TEST(LinkMap, StartsEachTextOnAFourByteBoundary) {
  const LoaderImage& image = startup_image();
  // Where .rodata begins, from the link map's own report.
  std::ifstream map(image.dir / "loader.map");
  std::optional<uint32_t> texts_start;
  for (std::string line; !texts_start && std::getline(map, line);) {
    std::istringstream in(line);
    std::string section, address;
    if (in >> section >> address && section == ".rodata" && address.starts_with("0x"))
      texts_start = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
  }
  ASSERT_TRUE(texts_start) << "no .rodata in " << (image.dir / "loader.map");
  const uint32_t link = sim::default_board().link_address;
  const uint32_t payload_start = image.symbol("payload_start");
  ASSERT_LT(*texts_start, payload_start);
  ASSERT_LE(payload_start - link, image.raw.size());
  int texts = 0;
  for (uint32_t a = *texts_start; a < payload_start; ++a) {
    const bool starts_text =
        image.raw[a - link] != 0 && (a == *texts_start || image.raw[a - link - 1] == 0);
    if (!starts_text) continue;
    ++texts;
    const char* text = reinterpret_cast<const char*>(&image.raw[a - link]);
    EXPECT_EQ(a % 4, 0u) << std::hex << "text at 0x" << a << ": "
                         << sim::escape_transcript(
                                std::string_view(text, strnlen(text, payload_start - a)));
  }
  EXPECT_GT(texts, 0) << "no text between .rodata and payload_start";
}

}  // namespace
