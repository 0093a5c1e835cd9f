// libFuzzer target for the cross-compiled decode_payload, run on the
// emulated board for every input (tests/support/target_decoder.h): the
// stream ends at the end of RAM, so a read past it faults; the write guard
// stops the call at any store outside the output, the workspace for lc and
// lp, lzma_probs and the stack; an instruction budget ends a run that does
// not. The target must then do exactly what the host build does with the
// same input: the same result, and the same bytes over the whole output,
// including the fill bytes it must leave alone. The host build itself is
// held to liblzma's bytes by the host fuzzers.
//
// Feedback: the emulated code gives libFuzzer none, so the host build of
// the decoder runs on each input too, compiled with coverage: its edges
// guide the search, and the target's code, assembly included, meets the
// inputs that reach every path of the same algorithm.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "fuzz_input.h"
#include "host_layout.h"
#include "target_decoder.h"

namespace {

// The emulated core's stores cost about a third of a microsecond each, so
// a run costs about that per workspace cell and output byte: the fill for
// lc 8 and lp 4 alone takes half a second. Each run here is kept to at most
// 14,134 cells (lc + lp up to 4, every lc, lp and pb from 0 to 4) and 4 KiB
// of output, which still holds every length and distance (to the output's
// start) the format has. The fill is one loop whatever lc and lp are; the
// larger literal contexts are covered by the host variants and the
// decoder's own tables on the emulated core.
constexpr uint32_t target_output_capacity = 1u << 12;
constexpr uint32_t target_max_lc_lp = 4;

void require(bool ok, const char* what, const target_decoder::Call& call) {
  if (ok) return;
  std::fprintf(stderr, "target_decode_fuzzer: %s (target: %s, %s; %llu instructions)\n", what,
               std::string(target_decoder::outcome_name(call.outcome)).c_str(),
               call.fault.message.c_str(), static_cast<unsigned long long>(call.instructions));
  std::abort();
}

// Emulated calls made, for run-fuzz.sh's summary (libFuzzer's count also has
// the inputs skipped above). Added to the file FUZZ_TARGET_CALLS names, a
// line per batch, so that a worker that is killed loses at most one batch.
class CallCounter {
 public:
  ~CallCounter() { flush(); }
  void add() {
    if (++pending_ == batch) flush();
  }

 private:
  static constexpr uint64_t batch = 10'000;
  void flush() {
    const char* path = std::getenv("FUZZ_TARGET_CALLS");
    if (path == nullptr || pending_ == 0) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    const std::string line = std::to_string(pending_) + "\n";
    if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) pending_ = 0;
    close(fd);
  }
  uint64_t pending_ = 0;
};
CallCounter calls;

target_decoder::TargetDecoder& target() {
  static const std::unique_ptr<target_decoder::TargetDecoder> decoder = [] {
    auto d = std::make_unique<target_decoder::TargetDecoder>();
    // Each process links its own image; nothing reads the folder afterwards.
    std::error_code ignored;
    std::filesystem::remove_all(d->image().dir, ignored);
    return d;
  }();
  return *decoder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  target();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<FuzzInput> input = read_fuzz_input(data, size);
  if (!input || input->properties.lc + input->properties.lp > target_max_lc_lp) return 0;
  const uint32_t declared = std::min(input->declared, target_output_capacity);

  target_decoder::CallOptions options;
  options.fill = static_cast<uint8_t>(0x5A ^ size);
  static std::vector<uint8_t> host_out(target_output_capacity);
  std::fill_n(host_out.begin(), declared, options.fill);
  const DecodeResult host =
      host_decode(input->data, input->size, input->properties, host_out.data(), declared);

  const target_decoder::Call call =
      target().decode({input->data, input->size}, input->properties, declared, options);
  calls.add();
  require(call.outcome != target_decoder::Outcome::fault, "fault", call);
  require(call.outcome != target_decoder::Outcome::hung, "instruction budget exhausted", call);
  require(call.result() == host, "result differs from the host build's", call);
  require(call.output.size() == declared &&
              std::equal(call.output.begin(), call.output.end(), host_out.begin()),
          "output differs from the host build's", call);
  return 0;
}
