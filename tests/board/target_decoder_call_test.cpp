// The call support itself: a result, the bytes and a count come back, calls
// on one board do not see each other, and a budget that runs out is a hang.
#include <gtest/gtest.h>

#include "liblzma_codec.h"
#include "sample_data.h"
#include "target_decoder.h"

namespace {

using target_decoder::Outcome;

target_decoder::TargetDecoder& decoder() {
  static target_decoder::TargetDecoder d;
  return d;
}

TEST(TargetDecoderCall, DecodesAndCountsAndKeepsCallsApart) {
  const std::vector<uint8_t> text = sample_text(4000);
  const std::vector<uint8_t> stream = liblzma_compress(text, CompressSettings{});
  const AloneStream parts = split_alone_stream(stream);

  const auto first = decoder().decode(parts.payload, parts.properties, parts.declared);
  EXPECT_EQ(first.outcome, Outcome::success) << first.fault.message;
  EXPECT_TRUE(first.output == text);
  EXPECT_GT(first.instructions, 10u * text.size());
  EXPECT_EQ(first.guard_hit_count, 0u);
  // The decoder leaves its input globals as it found them.
  EXPECT_EQ(decoder().global("payload_cursor"), decoder().input_address(parts.payload.size()));
  EXPECT_EQ(decoder().global("payload_remaining"), parts.payload.size());
  EXPECT_EQ(decoder().global("lzma_probs"), decoder().stack_top());

  // A short input after a long one: the earlier stream's bytes are not reachable.
  const auto cut =
      decoder().decode(parts.payload.first(40), parts.properties, parts.declared, {.fill = 0x11});
  EXPECT_EQ(cut.outcome, Outcome::data_error);
  ASSERT_EQ(cut.output.size(), text.size());
  EXPECT_EQ(cut.output.back(), 0x11);

  // The same call again gives the same bytes and the same count.
  const auto again = decoder().decode(parts.payload, parts.properties, parts.declared);
  EXPECT_EQ(again.outcome, Outcome::success);
  EXPECT_TRUE(again.output == text);
  EXPECT_EQ(again.instructions, first.instructions);
}

TEST(TargetDecoderCall, ABudgetThatRunsOutIsAHang) {
  const std::vector<uint8_t> stream = liblzma_compress(sample_text(2000), CompressSettings{});
  const AloneStream parts = split_alone_stream(stream);
  const auto call =
      decoder().decode(parts.payload, parts.properties, parts.declared, {.budget = 5000});
  EXPECT_EQ(call.outcome, Outcome::hung);
  EXPECT_FALSE(call.result().has_value());
}

}  // namespace
