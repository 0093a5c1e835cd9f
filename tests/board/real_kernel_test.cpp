// Debian's Malta kernel, a real Linux image of about 16.7 MB, decoded by the
// cross-compiled loader on the emulated MT7621 board.
#include <gtest/gtest.h>

#include "boot_run.h"

namespace {

TEST(RealKernel, DecodesByteForByteOnTheEmulatedBoard) {
  const auto kernel = board_test::read_file(LOADER_REAL_KERNEL);
  ASSERT_GT(kernel.size(), 16'000'000u);
  ASSERT_LE(kernel.size(), 33'550'336u);
  const auto image = board_test::image_from_kernel(kernel, "real-kernel");

  auto run = board_test::boot(image, {.budget = 4'000'000'000});
  ASSERT_EQ(run.result.outcome, sim::Outcome::stopped) << run.result.fault.message;
  EXPECT_EQ(run.wire(), board_test::wire_started);
  EXPECT_TRUE(run.board->read_memory(run.map.kernel_address,
                                     static_cast<uint32_t>(kernel.size())) == kernel);
  EXPECT_EQ(run.kernel_cache_ops().size(), 2 * ((kernel.size() + 31) / 32));
  EXPECT_EQ(run.board->guard_hit_count(), 0u);
  RecordProperty("instructions", std::to_string(run.result.instructions));
}

}  // namespace
