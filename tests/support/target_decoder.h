// The cross-compiled decode_payload, called on the emulated board like a
// library routine: one linked loader, loaded once, then any number of calls,
// each with its own range-coded stream, properties and declared size.
//
// Each call places the stream so that its last byte is the last byte of RAM
// (a read at or past the input end faults), sets the five globals the
// decoder reads, fills the output area with a known byte, arms the write
// guard over everything except output[0 .. declared), the workspace for lc
// and lp, lzma_probs and the stack below the initial stack pointer (the
// call is made as from a frame there), and runs
// decode_payload(kernel address, declared) under an instruction budget.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host_layout.h"
#include "loader_image.h"
#include "sim/board_sim.h"

namespace target_decoder {

enum class Outcome {
  success,     // returned decode_success
  data_error,  // returned decode_data_error
  fault,       // a guarded write, a bad access or an exception, or another return value
  hung,        // the instruction budget ran out
};
std::string_view outcome_name(Outcome outcome);

struct CallOptions {
  uint8_t fill = 0xA5;            // the output area's bytes before the call
  uint64_t budget = 0;            // instructions; 0: generous for the sizes given
  bool read_output = true;        // copy output[0 .. declared) back after the call
  bool stop_on_guard_hit = true;  // a guarded write ends the call as a fault
};

struct Call {
  Outcome outcome = Outcome::fault;
  std::vector<uint8_t> output;            // output[0 .. declared) after the call
  uint64_t instructions = 0;              // executed by this call
  uint32_t v0 = 0;                        // the routine's return value, when it returned
  sim::Fault fault;                       // kind none unless outcome is fault
  std::vector<sim::GuardHit> guard_hits;  // the first few, in full
  uint64_t guard_hit_count = 0;

  // The DecodeResult the host build would give for the same outcome;
  // nothing when the call faulted or hung.
  std::optional<DecodeResult> result() const;
};

class TargetDecoder {
 public:
  // Links a loader from the cross objects around a five-byte stream (once
  // per process and name) and loads its raw image at the link address.
  TargetDecoder();
  // Uses an image that is already linked, e.g. one built with other flags.
  explicit TargetDecoder(board_test::LoaderImage image);

  Call decode(std::span<const uint8_t> payload, LzmaProperties properties, uint32_t declared,
              const CallOptions& options = {});

  // The probability workspace as the last call left it, and a way to preset
  // it, for tests that look at the cells.
  uint32_t cell(uint32_t index) const;
  std::vector<uint32_t> cells(uint32_t count) const;
  void fill_cells(uint32_t count, uint32_t value);

  // The globals the decoder reads and writes, as they stand now.
  uint32_t global(const char* name) const { return board_.read_word(image_.symbol(name)); }

  uint32_t output_address() const { return board_.config().kernel_address; }
  uint32_t input_address(size_t size) const;  // where a stream of this size is placed
  uint32_t routine_address() const { return image_.symbol("decode_payload"); }
  uint32_t stack_top() const { return stack_top_; }
  sim::Board& board() { return board_; }
  const board_test::LoaderImage& image() const { return image_; }

 private:
  board_test::LoaderImage image_;
  sim::Board board_;
  uint32_t stack_top_;
  uint32_t ram_end_;  // KSEG0 address one past the last byte of RAM
};

}  // namespace target_decoder
