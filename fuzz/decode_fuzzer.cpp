// libFuzzer target for decode_payload. The input is an LZMA-alone stream as
// the image carries it: properties byte, dictionary size, 8-byte size, then
// the range-coded data. Whatever the input, the decoder must return success
// or data error, read only the payload's bytes, write only the declared
// bytes, keep to its workspace and leave the input globals as they were.
// Where liblzma also decodes the stream, both must give the same bytes.
//
// The payload and the output each sit between two guard zones. Under
// AddressSanitizer the zones are poisoned, so the buffers are exact-size and
// any access past them is reported where it happens; under every sanitizer
// the canary bytes in the zones must survive. Under MemorySanitizer the zone
// after the payload and the whole output start uninitialised instead, so
// using an input byte past the end, or reading back an output byte that was
// never written, is reported; and the bytes written must form a prefix.
#include <lzma.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "globals.h"
#include "host_layout.h"

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#include <sanitizer/msan_interface.h>
#define FUZZ_MSAN 1
#endif
#endif

namespace {

constexpr uint32_t max_declared = 1u << 20;  // keeps runs fast
constexpr uint32_t guard_cells = 64;
constexpr uint32_t guard_cell = 0x5EA1C0DE;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void require(bool ok) {
  if (!ok) std::abort();
}

// Marks memory as never written, for MemorySanitizer; nothing otherwise.
void make_uninitialised([[maybe_unused]] const void* p, [[maybe_unused]] size_t size) {
#ifdef FUZZ_MSAN
  __msan_poison(p, size);
#endif
}

// Marks memory written by code the sanitizer cannot see (liblzma) as such.
void make_initialised([[maybe_unused]] const void* p, [[maybe_unused]] size_t size) {
#ifdef FUZZ_MSAN
  __msan_unpoison(p, size);
#endif
}

// size bytes between two guard zones of canary bytes, poisoned under
// AddressSanitizer and uninitialised under MemorySanitizer.
class guarded_bytes {
 public:
  static constexpr size_t zone = 64;
  static constexpr uint8_t canary = 0xC5;

  explicit guarded_bytes(size_t size) : size_(size), block_(new uint8_t[size + 2 * zone]) {
    std::memset(block_.get(), canary, zone);
    std::memset(data() + size, canary, zone);
    ASAN_POISON_MEMORY_REGION(block_.get(), zone);
    ASAN_POISON_MEMORY_REGION(data() + size, zone);
    make_uninitialised(block_.get(), zone);
    make_uninitialised(data() + size, zone);
  }
  ~guarded_bytes() { ASAN_UNPOISON_MEMORY_REGION(block_.get(), size_ + 2 * zone); }
  guarded_bytes(const guarded_bytes&) = delete;
  guarded_bytes& operator=(const guarded_bytes&) = delete;

  uint8_t* data() { return block_.get() + zone; }
  uint8_t* after() { return data() + size_; }

  // Whether both zones still hold only canaries; opens them for the check.
  bool canaries_intact() {
    ASAN_UNPOISON_MEMORY_REGION(block_.get(), zone);
    ASAN_UNPOISON_MEMORY_REGION(after(), zone);
    make_initialised(block_.get(), zone);
    make_initialised(after(), zone);
    auto is_canary = [](uint8_t b) { return b == canary; };
    return std::all_of(block_.get(), data(), is_canary) && std::all_of(after(), after() + zone, is_canary);
  }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> block_;
};

// The cells just past the workspace that lc and lp call for.
struct workspace_guard {
  uint32_t* first;
  uint32_t* last;

  explicit workspace_guard(uint32_t cells)
      : first(stack_top + cells), last(stack_top + std::min(cells + guard_cells, host_workspace_size)) {
    std::fill(first, last, guard_cell);
    ASAN_POISON_MEMORY_REGION(first, (last - first) * sizeof(uint32_t));
    make_uninitialised(first, (last - first) * sizeof(uint32_t));
  }
  bool intact() const {
    ASAN_UNPOISON_MEMORY_REGION(first, (last - first) * sizeof(uint32_t));
    make_initialised(first, (last - first) * sizeof(uint32_t));
    return std::all_of(first, last, [](uint32_t v) { return v == guard_cell; });
  }
};

// liblzma on the same stream with the same declared size and a dictionary
// as large as the output, so that it accepts every distance ours does.
// liblzma is not instrumented, so what it hands back is marked written.
bool liblzma_decode(const uint8_t* data, size_t size, uint32_t declared, uint8_t* out) {
  std::unique_ptr<uint8_t[]> stream(new uint8_t[size]);
  std::memcpy(stream.get(), data, size);
  const uint32_t dict = std::max<uint32_t>(declared, 4096);
  for (int i = 0; i < 4; ++i) stream[1 + i] = static_cast<uint8_t>(dict >> (8 * i));
  for (int i = 0; i < 8; ++i) stream[5 + i] = i < 4 ? static_cast<uint8_t>(declared >> (8 * i)) : 0;
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_alone_decoder(&strm, 64u << 20);
  make_initialised(&ret, sizeof ret);
  if (ret != LZMA_OK) return false;
  strm.next_in = stream.get();
  strm.avail_in = size;
  strm.next_out = out;
  strm.avail_out = declared;
  ret = lzma_code(&strm, LZMA_FINISH);
  make_initialised(&ret, sizeof ret);
  make_initialised(&strm, sizeof strm);
  make_initialised(out, declared - strm.avail_out);
  const bool ok = (ret == LZMA_STREAM_END || ret == LZMA_OK) && strm.avail_out == 0;
  lzma_end(&strm);
  return ok;
}

// Under MemorySanitizer: whether the bytes written form a prefix of the
// output, judged over the window after the first byte left alone (a stray
// write lands within one match of the end of the prefix). The scan is kept
// out of the coverage feedback, which it would only slow down.
[[clang::no_sanitize("coverage"), gnu::noinline]] bool written_bytes_form_a_prefix(
    [[maybe_unused]] const uint8_t* out, [[maybe_unused]] uint32_t declared) {
#ifdef FUZZ_MSAN
  constexpr uint32_t prefix_window = 4096;
  const intptr_t first_unwritten = __msan_test_shadow(out, declared);
  if (first_unwritten < 0) return true;
  const uint32_t end = std::min(declared, static_cast<uint32_t>(first_unwritten) + prefix_window);
  for (uint32_t i = static_cast<uint32_t>(first_unwritten); i < end; ++i)
    if (__msan_test_shadow(out + i, 1) < 0) return false;
#endif
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13) return 0;
  lzma_properties properties;
  if (!split_properties(data[0], properties)) return 0;  // the boot sequence refuses these
  const uint32_t declared = std::min(le32(data + 5), max_declared);

  const size_t payload_size = size - 13;
  guarded_bytes payload(payload_size);
  std::memcpy(payload.data(), data + 13, payload_size);
  guarded_bytes out(declared);
  std::memset(out.data(), 0, declared);
  make_uninitialised(out.data(), declared);

  const workspace_guard guard(workspace_cells(properties.lc, properties.lp));

  const decode_result result = host_decode(payload.data(), payload_size, properties, out.data(), declared);

  require(result == decode_success || result == decode_data_error);
  require(payload_cursor == payload.data() && payload_remaining == payload_size);
  require(lzma_probs == stack_top);
  require(guard.intact());
  require(payload.canaries_intact());
  require(out.canaries_intact());
  require(written_bytes_form_a_prefix(out.data(), declared));

  if (result == decode_success && declared > 0) {
    std::unique_ptr<uint8_t[]> reference(new uint8_t[declared]);
    if (liblzma_decode(data, size, declared, reference.get()))
      require(std::memcmp(out.data(), reference.get(), declared) == 0);
  }
  return 0;
}
