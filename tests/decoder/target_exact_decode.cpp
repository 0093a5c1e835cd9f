// decode_exact on the emulated board: the cross-compiled decode_payload
// through the target-decoder call support, each call checked against the
// host build of the same source on the same input.
#include <gtest/gtest.h>

#include <algorithm>

#include "exact_decode.h"
#include "target_decoder.h"

namespace {

target_decoder::TargetDecoder& target() {
  static target_decoder::TargetDecoder decoder;
  return decoder;
}

}  // namespace

DecodeRun decode_exact(std::span<const uint8_t> payload, LzmaProperties properties,
                       uint32_t declared, uint8_t fill) {
  const target_decoder::Call call = target().decode(payload, properties, declared, {.fill = fill});
  EXPECT_TRUE(call.result().has_value())
      << target_decoder::outcome_name(call.outcome) << ": " << call.fault.message << " ("
      << call.guard_hit_count << " guarded writes)";
  const DecodeResult result = call.result().value_or(static_cast<DecodeResult>(call.v0));
  // The decoder keeps its own cursor and never writes the input globals back.
  EXPECT_EQ(target().global("payload_cursor"), target().input_address(payload.size()));
  EXPECT_EQ(target().global("payload_remaining"), payload.size());
  EXPECT_EQ(target().global("lzma_probs"), target().stack_top());

  // The host build, on the same bytes, gives the same result and output.
  std::vector<uint8_t> host_out(declared, fill);
  const std::vector<uint8_t> in(payload.begin(), payload.end());
  const DecodeResult host =
      host_decode(in.data(), in.size(), properties, host_out.data(), declared);
  EXPECT_EQ(result, host) << "target and host builds disagree";
  if (call.output != host_out) {
    const auto at = std::mismatch(call.output.begin(), call.output.end(), host_out.begin()).first;
    ADD_FAILURE() << "target and host builds wrote different bytes, first at "
                  << (at - call.output.begin());
  }
  return {result, call.output};
}

std::vector<uint32_t> workspace_cells_now(uint32_t count) { return target().cells(count); }

void preset_workspace(uint32_t count, uint32_t value) { target().fill_cells(count, value); }
