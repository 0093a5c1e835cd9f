// The boot sequence on the emulated board, end to end: the texts on the
// wire, the kernel in place, the kernel cache loop, the hand-off, and the
// two failure paths.
#include <gtest/gtest.h>

#include "boot_run.h"
#include "layout.h"

namespace {

using board_test::boot;
using board_test::LoaderImage;
using board_test::wire_banner;
using sim::Reg;

using board_test::wire_data_error;
using board_test::wire_rejected;
using board_test::wire_started;

const LoaderImage& probe_image() {
  static const LoaderImage image =
      board_test::image_from_kernel(board_test::probe_kernel(), "probe");
  return image;
}

std::string describe(const sim::RunResult& r) {
  return std::string(sim::outcome_name(r.outcome)) + " " + r.fault.message;
}

TEST(Boot, StartsTheProbeKernelWithTheFirmwaresRegisters) {
  const LoaderImage& image = probe_image();
  auto run = boot(image);
  ASSERT_EQ(run.result.outcome, sim::Outcome::stopped) << describe(run.result);
  EXPECT_EQ(run.wire(), wire_started);

  const auto kernel = board_test::probe_kernel();
  EXPECT_TRUE(run.board->read_memory(run.map.kernel_address, kernel.size()) == kernel);

  const auto& s = run.result.state;
  EXPECT_EQ(s.pc, 0x80001000u);
  EXPECT_EQ(board_test::changed_firmware_registers(s, run.firmware), "");
  EXPECT_EQ(s[Reg::ra],
            image.symbol("run_time_address") - run.map.link_address + run.map.kernel_address);
  EXPECT_EQ(s[Reg::sp], run.map.stack_top - LAYOUT_STACK_TOP_RESERVE);
  EXPECT_EQ(s.cp0.status & 0x1000001Fu, 0x10000000u) << "CU0 set; IE, EXL, ERL, KSU clear";
  EXPECT_EQ(s.cp0.status & ~0x1000001Fu, 0x0040FF00u) << "the rest as the firmware left it";
  EXPECT_EQ(run.board->read_word(image.symbol("lzma_probs")), run.map.stack_top);
  EXPECT_EQ(run.board->guard_hit_count(), 0u)
      << std::hex << run.board->guard_hits().front().address;
  EXPECT_TRUE(run.board->uart().violations().empty());

  // The probe then reports what it received and halts.
  const auto after = run.board->run({.stop_at = std::nullopt, .budget = 1'000'000});
  EXPECT_EQ(after.outcome, sim::Outcome::halted) << describe(after);
  EXPECT_NE(run.wire().find("Probe kernel: a0=a0a0a0a0 a1=a1a1a1a1 a2=a2a2a2a2 a3=a3a3a3a3 sp="),
            std::string::npos)
      << run.wire();
}

// The stack the whole boot uses, deepest call chain included, stays far
// inside its 8 KiB.
TEST(Boot, UsesLittleStack) {
  const LoaderImage& image = probe_image();
  sim::Board board;
  const auto map = board_test::memory_map_of(image, board.config());
  board.load_elf(image.elf);
  board_test::paint_stack(board, map.globals_end, map.stack_top);
  board.set_firmware(sim::default_firmware_setup(), map.kernel_address);
  const auto result = board.boot({.stop_at = map.kernel_address, .skip = 1, .budget = 50'000'000});
  ASSERT_EQ(result.outcome, sim::Outcome::stopped) << describe(result);
  const uint32_t sp = map.stack_top - LAYOUT_STACK_TOP_RESERVE;
  const uint32_t used = board_test::stack_used(board, map.globals_end, sp);
  RecordProperty("stack_bytes_used", static_cast<int>(used));
  EXPECT_LT(used, 1024u);
  EXPECT_EQ(board_test::stack_used(board, sp, map.stack_top), 0u)
      << "nothing above the initial stack pointer";
}

// The kernel cache loop takes exactly the lines that hold a kernel byte,
// each written back and invalidated in D, then invalidated in I.
class KernelCacheLoop : public testing::TestWithParam<uint32_t> {};

TEST_P(KernelCacheLoop, CoversExactlyTheKernelsLines) {
  const uint32_t size = GetParam();
  const auto kernel = board_test::kernel_like_bytes(size, size);
  const auto image = board_test::image_from_kernel(kernel, "cache-" + std::to_string(size));
  auto run = boot(image);
  ASSERT_EQ(run.result.outcome, sim::Outcome::stopped) << describe(run.result);
  EXPECT_EQ(run.wire(), wire_started);
  EXPECT_TRUE(run.board->read_memory(run.map.kernel_address, size) == kernel);

  const auto ops = run.kernel_cache_ops();
  const uint32_t first = run.map.kernel_address & ~31u;
  const uint32_t last = (run.map.kernel_address + size - 1) & ~31u;
  ASSERT_EQ(ops.size(), 2 * ((last - first) / 32 + 1));
  for (size_t i = 0; i < ops.size(); i += 2) {
    const uint32_t line = first + static_cast<uint32_t>(i / 2) * 32;
    ASSERT_EQ(ops[i].op, 0x15u);
    ASSERT_EQ(ops[i].value, line);
    ASSERT_EQ(ops[i + 1].op, 0x10u);
    ASSERT_EQ(ops[i + 1].value, line);
  }
  EXPECT_EQ(run.board->guard_hit_count(), 0u)
      << std::hex << run.board->guard_hits().front().address;
}

// Sizes of 1 and 32 need one line and 33 a second; 300,001 is 9375 * 32 + 1, which leaves the last
// byte alone on its line.
INSTANTIATE_TEST_SUITE_P(Sizes, KernelCacheLoop, testing::Values(1u, 32u, 33u, 300'001u));

// A payload of the probe kernel with some header bytes replaced.
LoaderImage patched_probe(const std::string& name,
                          std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  auto payload = probe_image().payload;
  for (auto [offset, value] : bytes) payload.at(offset) = value;
  return board_test::image_from_payload(payload, name);
}

class BadProperties : public testing::TestWithParam<uint8_t> {};

TEST_P(BadProperties, AreRejectedBeforeDecoding) {
  const auto image = patched_probe("props-" + std::to_string(GetParam()),
                                   {{PAYLOAD_PROPERTIES_OFFSET, GetParam()}});
  auto run = boot(image, {.stop_at_kernel = false});
  EXPECT_EQ(run.result.outcome, sim::Outcome::halted) << describe(run.result);
  EXPECT_EQ(run.wire(), wire_rejected);
  // The whole header read, and the size already taken.
  EXPECT_EQ(run.board->read_word(image.symbol("kernel_image_size")), run.map.declared_size);
  EXPECT_EQ(run.board->read_word(image.symbol("payload_cursor")),
            run.map.payload_start + PAYLOAD_HEADER_SIZE);
  EXPECT_TRUE(run.kernel_cache_ops().empty());
  EXPECT_EQ(run.board->guard_hit_count(), 0u);
}

// 225 is 9 * 5 * 5, one past the largest valid value 224; 255 is the largest a byte holds.
INSTANTIATE_TEST_SUITE_P(Values, BadProperties, testing::Values(225, 255),
                         [](const auto& info) { return std::to_string(info.param); });

struct Split {
  uint8_t properties;
  uint32_t pb, lp, lc;
};

class PropertiesSplit : public testing::TestWithParam<Split> {};

TEST_P(PropertiesSplit, GivesPbLpAndLc) {
  const Split s = GetParam();
  const auto image = patched_probe("split-" + std::to_string(s.properties),
                                   {{PAYLOAD_PROPERTIES_OFFSET, s.properties}});
  sim::Board board;
  board.load_elf(image.elf);
  board.set_firmware(sim::default_firmware_setup(), board.config().kernel_address);
  const auto result = board.boot({.stop_at = image.symbol("decode_payload"), .budget = 50'000'000});
  ASSERT_EQ(result.outcome, sim::Outcome::stopped) << describe(result);
  EXPECT_EQ(board.read_word(image.symbol("lzma_pb")), s.pb);
  EXPECT_EQ(board.read_word(image.symbol("lzma_lp")), s.lp);
  EXPECT_EQ(board.read_word(image.symbol("lzma_lc")), s.lc);
  EXPECT_EQ(board.uart().transcript(), wire_banner + wire_texts::decompressing);
}

// 44 is 4 * 9 + 8, the largest value with pb 0, and 45 carries into pb; 109 is 2 * 45 + 2 * 9 + 1.
INSTANTIATE_TEST_SUITE_P(Values, PropertiesSplit,
                         testing::Values(Split{224, 4, 4, 8}, Split{0, 0, 0, 0}, Split{44, 0, 4, 8},
                                         Split{45, 1, 0, 0}, Split{109, 2, 2, 1}),
                         [](const auto& info) { return std::to_string(info.param.properties); });

TEST(Boot, TruncatedPayloadIsADataErrorAndHalts) {
  auto payload = probe_image().payload;
  // The header stays whole and still declares the full size, so the decoder runs out of input
  // before it has produced that many bytes.
  payload.resize(payload.size() / 2);
  const auto image = board_test::image_from_payload(payload, "truncated");
  auto run = boot(image, {.stop_at_kernel = false});
  EXPECT_EQ(run.result.outcome, sim::Outcome::halted) << describe(run.result);
  EXPECT_EQ(run.wire(), wire_data_error);
  EXPECT_TRUE(run.kernel_cache_ops().empty()) << "no cache loop after a failure";
  EXPECT_EQ(run.board->guard_hit_count(), 0u);
}

TEST(Boot, HighHalfOfTheSizeIsIgnored) {
  const auto image = patched_probe("high-size", {{PAYLOAD_SIZE_HIGH_OFFSET, 1}});
  auto run = boot(image);
  ASSERT_EQ(run.result.outcome, sim::Outcome::stopped) << describe(run.result);
  EXPECT_EQ(run.wire(), wire_started);
  EXPECT_EQ(run.board->read_word(image.symbol("kernel_image_size")),
            board_test::probe_kernel().size());
}

}  // namespace
