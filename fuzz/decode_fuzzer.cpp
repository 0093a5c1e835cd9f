// libFuzzer target for the host build of decode_payload. Whatever the input
// (fuzz_input.h), the decoder must return success or data error, read only
// the payload's bytes, write only a prefix of the declared bytes, keep to its
// workspace, leave the globals it only reads as they were, and write exactly
// the bytes liblzma writes for the same stream (liblzma_reference.h).
//
// Speed: the buffers are allocated once. Each input is placed flush against
// a poisoned end zone, so that it is exact-size without an allocation per
// run, and the output is capped at output_capacity. The build (run-fuzz.sh)
// compiles the decoder with coverage and this file without, so that the
// feedback is the decoder's edges and the checks add none. Its switches,
// and what each trades:
//  -O2 on the decoder: the workspace fill is vectorised instead of one
//    checked store per cell. The sanitizers still check every access and
//    every undefined operation that the optimised code performs.
//  -fno-sanitize=pointer-overflow on the decoder: this check turns each
//    `probs + i` and `output + nowPos` into a compare that libFuzzer also
//    traces, over up to 3,147,574 cells per run. It reports address
//    arithmetic that wraps around the address space. The decoder's
//    pointers are all a base plus a 32-bit index into a buffer the harness
//    owns, so a wrong index shows up as an access outside that buffer,
//    which AddressSanitizer (the poisoned zones, the workspace's redzone
//    and guard cells) or the canaries report where it happens.
//  MemorySanitizer without origin tracking: detection is the same; origins
//    only say where an uninitialised byte came from, and cost a store of
//    their own for every store. FUZZ_MSAN_ORIGINS=2 rebuilds with them to
//    replay a finding.
//  liblzma and libFuzzer's runtime are not instrumented for
//    MemorySanitizer; the reference marks what liblzma hands back as
//    written.
//
// The payload and the output each sit after a front area and before an end
// zone. Under AddressSanitizer the front area and the end zone are
// poisoned, so any access before or past the buffer is reported where it
// happens; under every sanitizer the 64 canary bytes on each side must
// survive. Under MemorySanitizer the front area, the end zone, the whole
// output and the workspace start uninitialised instead, so using an input
// byte past the end, a workspace cell before the fill or an output byte
// that was never written is reported, and no byte may be written within
// 512 bytes after the first one left alone (a copy that runs on lands
// there; the whole rest would cost a test per byte).
//
// liblzma takes lc + lp up to 4 only. For larger values there is no
// reference: the decoder's bytes are not compared, and only the checks
// above (accesses, canaries, workspace, globals) apply.
//
// How many bytes the decoder wrote is not returned. Under MemorySanitizer it
// is where the written prefix ends. Otherwise the output starts as liblzma's
// bytes with each one flipped, then a fill byte: the decoder must turn
// exactly liblzma's bytes back and leave every fill byte, so that a byte
// too few, too many or wrong shows as a difference. The fill byte comes
// from the input, so that no fixed fault can always match it.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "globals.h"
#include "host_layout.h"
#include "liblzma_reference.h"

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#include <sanitizer/msan_interface.h>
#define FUZZ_MSAN 1
#endif
#endif

namespace {

constexpr uint32_t guard_cells = 64;
constexpr uint32_t guard_cell = 0x5EA1C0DE;
constexpr uint32_t size_sentinel = 0x51CE51CE;
constexpr uint32_t address_sentinel = 0xADD1E550;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "decode_fuzzer: %s\n", what);
  std::abort();
}

// Marks memory as never written, for MemorySanitizer; nothing otherwise.
void make_uninitialised([[maybe_unused]] const void* p, [[maybe_unused]] size_t size) {
#ifdef FUZZ_MSAN
  __msan_poison(p, size);
#endif
}

void make_initialised([[maybe_unused]] const void* p, [[maybe_unused]] size_t size) {
#ifdef FUZZ_MSAN
  __msan_unpoison(p, size);
#endif
}

// A block allocated once: a front area, room for capacity bytes, an end
// zone. place(n) hands out the n bytes just before the end zone, with the
// rest of the room and the end zone poisoned (uninitialised under
// MemorySanitizer) and canaries on both sides.
class GuardedArena {
 public:
  static constexpr size_t zone = 64;
  static constexpr uint8_t canary = 0xC5;

  explicit GuardedArena(size_t capacity)
      : capacity_(capacity), total_(capacity + 2 * zone), block_(new uint8_t[total_]) {}
  ~GuardedArena() { ASAN_UNPOISON_MEMORY_REGION(block_.get(), total_); }
  GuardedArena(const GuardedArena&) = delete;
  GuardedArena& operator=(const GuardedArena&) = delete;

  uint8_t* place(size_t n) {
    ASAN_UNPOISON_MEMORY_REGION(block_.get(), total_);
    start_ = end() - n;
    std::memset(start_ - zone, canary, zone);
    std::memset(end(), canary, zone);
    ASAN_POISON_MEMORY_REGION(block_.get(), start_ - block_.get());
    ASAN_POISON_MEMORY_REGION(end(), zone);
    make_uninitialised(block_.get(), start_ - block_.get());
    make_uninitialised(end(), zone);
    return start_;
  }

  // Whether both canary zones still hold only canaries; opens them for the check.
  bool canaries_intact() {
    uint8_t* const before = start_ - zone;
    ASAN_UNPOISON_MEMORY_REGION(before, zone);
    ASAN_UNPOISON_MEMORY_REGION(end(), zone);
    make_initialised(before, zone);
    make_initialised(end(), zone);
    auto is_canary = [](uint8_t b) { return b == canary; };
    return std::all_of(before, start_, is_canary) && std::all_of(end(), end() + zone, is_canary);
  }

 private:
  uint8_t* end() { return block_.get() + zone + capacity_; }

  size_t capacity_;
  size_t total_;
  std::unique_ptr<uint8_t[]> block_;
  uint8_t* start_ = nullptr;
};

// The cells past the workspace that lc and lp call for. All of them, up to
// the end of stack_top, are poisoned (AddressSanitizer) or never written
// (MemorySanitizer), so that a cell index past the workspace is reported
// wherever it lands; the first guard_cells of them also hold a known value,
// for the builds without either. Only the change from the previous run's
// boundary is marked, so a run costs at most what the decoder's fill of
// those cells would.
class WorkspaceGuard {
 public:
  explicit WorkspaceGuard(uint32_t cells)
      : first_(stack_top + cells),
        last_(stack_top + std::min(cells + guard_cells, host_workspace_size)) {
    if (first_ < boundary_) {
      mark_outside(first_, boundary_);
    } else if (first_ > boundary_) {
      mark_inside(boundary_, first_);
    }
    boundary_ = first_;
    mark_inside(first_, last_);
    std::fill(first_, last_, guard_cell);
    mark_outside(first_, last_);
    // The cells themselves must be filled before use.
    make_uninitialised(stack_top, cells * sizeof(uint32_t));
  }
  WorkspaceGuard(const WorkspaceGuard&) = delete;
  WorkspaceGuard& operator=(const WorkspaceGuard&) = delete;

  // Whether the guard cells still hold their value; they stay marked.
  bool intact() const {
    mark_inside(first_, last_);
    const bool ok = std::all_of(first_, last_, [](uint32_t v) { return v == guard_cell; });
    mark_outside(first_, last_);
    return ok;
  }

 private:
  static void mark_outside(uint32_t* from, uint32_t* to) {
    ASAN_POISON_MEMORY_REGION(from, (to - from) * sizeof(uint32_t));
    make_uninitialised(from, (to - from) * sizeof(uint32_t));
  }
  static void mark_inside(uint32_t* from, uint32_t* to) {
    ASAN_UNPOISON_MEMORY_REGION(from, (to - from) * sizeof(uint32_t));
    make_initialised(from, (to - from) * sizeof(uint32_t));
  }

  // Where the marked cells start; before the first run, nothing is marked.
  static inline uint32_t* boundary_ = stack_top + host_workspace_size;
  uint32_t* first_;
  uint32_t* last_;
};

// Whether all n bytes at p equal b: a byte-by-byte loop would cost more
// than the decode here, so memcmp compares the run with itself shifted.
[[maybe_unused]] bool all_bytes_are(const uint8_t* p, size_t n, uint8_t b) {
  return n == 0 || (p[0] == b && std::memcmp(p, p + 1, n - 1) == 0);
}

// A byte from 1 to 255 that depends on the input.
[[maybe_unused]] uint8_t fill_byte(const uint8_t* data, size_t size) {
  uint32_t h = static_cast<uint32_t>(size) * 0x9E3779B1u;
  for (size_t i = 0; i < std::min<size_t>(size, 32); ++i)
    h = (h ^ data[size - 1 - i]) * 0x01000193u;
  return static_cast<uint8_t>(1 + (h >> 8) % 255);
}

// Under MemorySanitizer: how many bytes from out on were written, after
// checking that no byte shortly after them was written too (a copy that
// runs on lands within one match, 273 bytes, of the prefix's end).
[[gnu::noinline]] uint32_t written_prefix([[maybe_unused]] const uint8_t* out, uint32_t declared) {
#ifdef FUZZ_MSAN
  constexpr uint32_t window = 512;
  const intptr_t first_unwritten = __msan_test_shadow(out, declared);
  if (first_unwritten < 0) return declared;
  const uint32_t k = static_cast<uint32_t>(first_unwritten);
  for (uint32_t i = k; i < std::min(declared, k + window); ++i)
    require(__msan_test_shadow(out + i, 1) == 0, "an output byte written after one left alone");
  return k;
#else
  return declared;
#endif
}

GuardedArena& payload_arena() {
  static GuardedArena arena(input_capacity);
  return arena;
}
GuardedArena& output_arena() {
  static GuardedArena arena(output_capacity);
  return arena;
}
LiblzmaReference& reference() {
  static LiblzmaReference r;
  return r;
}
uint8_t* reference_output() {
  static std::unique_ptr<uint8_t[]> buffer(new uint8_t[output_capacity]);
  return buffer.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<FuzzInput> input = read_fuzz_input(data, size);
  if (!input) return 0;
  const uint32_t declared = input->declared;

  uint8_t* const expected = reference_output();
  const std::optional<uint32_t> reference_written =
      reference().decode(input->properties_byte, input->data, input->size, expected, declared);

  uint8_t* const payload = payload_arena().place(input->size);
  std::memcpy(payload, input->data, input->size);
  uint8_t* const out = output_arena().place(declared);
#ifdef FUZZ_MSAN
  make_uninitialised(out, declared);
#else
  const uint8_t fill = fill_byte(data, size);
  const uint32_t flipped = reference_written.value_or(0);
  for (uint32_t i = 0; i < flipped; ++i) out[i] = static_cast<uint8_t>(~expected[i]);
  std::memset(out + flipped, fill, declared - flipped);
#endif
  const WorkspaceGuard guard(workspace_cells(input->properties.lc, input->properties.lp));
  kernel_image_size = size_sentinel;
  kernel_load_address = address_sentinel;

  const DecodeResult result = host_decode(payload, input->size, input->properties, out, declared);

  require(result == decode_success || result == decode_data_error,
          "result neither success nor data error");
  require(payload_cursor == payload && payload_remaining == input->size, "payload globals changed");
  require(lzma_lc == input->properties.lc && lzma_lp == input->properties.lp &&
              lzma_pb == input->properties.pb,
          "lc, lp or pb changed");
  require(kernel_image_size == size_sentinel && kernel_load_address == address_sentinel,
          "kernel globals written");
  require(lzma_probs == stack_top, "lzma_probs is not the workspace");
  require(guard.intact(), "a cell past the workspace written");
  require(payload_arena().canaries_intact(), "a byte around the payload written");
  require(output_arena().canaries_intact(), "a byte around the output written");

  const uint32_t written = written_prefix(out, declared);
  if (!reference_written) return 0;
#ifdef FUZZ_MSAN
  require(written == *reference_written, "a different number of bytes written than liblzma");
  require(std::memcmp(out, expected, written) == 0, "bytes differ from liblzma's");
#else
  (void)written;
  require(std::memcmp(out, expected, *reference_written) == 0,
          "bytes differ from liblzma's, or fewer written");
  require(all_bytes_are(out + *reference_written, declared - *reference_written, fill),
          "bytes written past those liblzma wrote");
#endif
  return 0;
}
