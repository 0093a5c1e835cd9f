#include "target_decoder.h"

#include <stdexcept>
#include <string>

#include "globals.h"
#include "layout.h"
#include "sim/mips_isa.h"

namespace target_decoder {
namespace {

// The smallest stream the image build takes: a header (lc 1, lp 2, pb 2,
// nothing declared) and the five bytes that start the range decoder.
board_test::LoaderImage link_small_image() {
  std::vector<uint8_t> payload(PAYLOAD_HEADER_SIZE + 5, 0);
  payload[PAYLOAD_PROPERTIES_OFFSET] =
      LZMA_PROPERTIES_BYTE(LZMA_DEFAULT_LC, LZMA_DEFAULT_LP, LZMA_DEFAULT_PB);
  return board_test::image_from_payload(payload, "target-decoder");
}

// Far more than any stream needs: a pass writes at least one byte and costs
// well under a thousand instructions, the fill a few per cell.
uint64_t default_budget(uint32_t declared, uint32_t cells) {
  return 100'000 + 16ull * cells + 2'000ull * (uint64_t{declared} + 1);
}

// o32: a caller reserves 16 bytes for a0..a3 at the bottom of its frame.
constexpr uint32_t argument_area = 16;

}  // namespace

std::string_view outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::success: return "success";
    case Outcome::data_error: return "data error";
    case Outcome::fault: return "fault";
    case Outcome::hung: return "hung";
  }
  return "?";
}

std::optional<DecodeResult> Call::result() const {
  if (outcome == Outcome::success) return decode_success;
  if (outcome == Outcome::data_error) return decode_data_error;
  return std::nullopt;
}

TargetDecoder::TargetDecoder() : TargetDecoder(link_small_image()) {}

TargetDecoder::TargetDecoder(board_test::LoaderImage image)
    : image_(std::move(image)),
      stack_top_(image_.symbol("stack_top")),
      ram_end_(sim::to_kseg0(board_.config().ram_size - 1) + 1) {
  const uint32_t link = board_.config().link_address;
  board_.load_raw(image_.raw, link);
  // Watch only the code: payload bytes that look like cache ops would cost hooks.
  board_.set_code_ranges({{link, image_.symbol("payload_start") - link, std::nullopt}});
}

uint32_t TargetDecoder::input_address(size_t size) const {
  if (size > ram_end_ - stack_top_ - 4 * workspace_cells(LZMA_LC_MAX, LZMA_LP_MAX))
    throw std::invalid_argument("target_decoder: stream of " + std::to_string(size) +
                                " bytes does not fit");
  return ram_end_ - static_cast<uint32_t>(size);
}

Call TargetDecoder::decode(std::span<const uint8_t> payload, LzmaProperties properties,
                           uint32_t declared, const CallOptions& options) {
  if (properties.lc > LZMA_LC_MAX || properties.lp > LZMA_LP_MAX || properties.pb > LZMA_PB_MAX)
    throw std::invalid_argument("target_decoder: lc, lp or pb out of range");
  const uint32_t output = output_address();
  if (declared > board_.config().link_address - output)
    throw std::invalid_argument("target_decoder: declared size larger than the kernel area");

  const uint32_t input = input_address(payload.size());
  if (!payload.empty()) board_.write_memory(input, payload);
  board_.write_word(image_.symbol("payload_cursor"), input);
  board_.write_word(image_.symbol("payload_remaining"), static_cast<uint32_t>(payload.size()));
  board_.write_word(image_.symbol("lzma_lc"), properties.lc);
  board_.write_word(image_.symbol("lzma_lp"), properties.lp);
  board_.write_word(image_.symbol("lzma_pb"), properties.pb);
  if (declared != 0) board_.fill_memory(output, declared, options.fill);

  // The stack below the initial stack pointer, as if the boot code had
  // called: the caller's frame holds the four argument words that the
  // calling convention lets the callee store into.
  const uint32_t cells = workspace_cells(properties.lc, properties.lp);
  const uint32_t caller_sp = stack_top_ - LAYOUT_STACK_TOP_RESERVE;
  const uint32_t sp = caller_sp - argument_area;
  const uint32_t globals_end = image_.symbol("globals_end");
  sim::WriteGuard guard;
  guard.allow(output, declared);
  guard.allow(stack_top_, 4 * cells);
  guard.allow(image_.symbol("lzma_probs"), 4);
  guard.allow(globals_end, caller_sp - globals_end);
  board_.set_write_guard(guard, options.stop_on_guard_hit);

  sim::RunOptions run;
  run.budget = options.budget != 0 ? options.budget : default_budget(declared, cells);
  const sim::CallResult r = board_.call(routine_address(), {output, declared}, run, sp);

  Call call;
  call.instructions = r.run.instructions;
  call.v0 = r.v0;
  call.fault = r.run.fault;
  call.guard_hits = board_.guard_hits();
  call.guard_hit_count = board_.guard_hit_count();
  if (r.returned()) {
    call.outcome = r.v0 == decode_success      ? Outcome::success
                   : r.v0 == decode_data_error ? Outcome::data_error
                                               : Outcome::fault;
    if (call.outcome == Outcome::fault)
      call.fault.message = "decode_payload returned " + std::to_string(r.v0);
  } else {
    call.outcome = r.run.outcome == sim::Outcome::hung ? Outcome::hung : Outcome::fault;
  }
  // Guard hits without a stop still make the call a failure of the decoder.
  if (call.guard_hit_count != 0 && call.outcome != Outcome::hung) call.outcome = Outcome::fault;
  if (options.read_output && declared != 0) call.output = board_.read_memory(output, declared);
  return call;
}

uint32_t TargetDecoder::cell(uint32_t index) const {
  return board_.read_word(stack_top_ + 4 * index);
}

std::vector<uint32_t> TargetDecoder::cells(uint32_t count) const {
  const std::vector<uint8_t> bytes = board_.read_memory(stack_top_, 4 * count);
  std::vector<uint32_t> out(count);
  for (uint32_t i = 0; i < count; ++i)
    out[i] = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 |
             uint32_t{bytes[4 * i + 2]} << 16 | uint32_t{bytes[4 * i + 3]} << 24;
  return out;
}

void TargetDecoder::fill_cells(uint32_t count, uint32_t value) {
  std::vector<uint8_t> bytes(4 * size_t{count});
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (i % 4)));
  board_.write_memory(stack_top_, bytes);
}

}  // namespace target_decoder
