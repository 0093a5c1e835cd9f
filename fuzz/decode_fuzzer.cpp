// libFuzzer target for decode_payload. The input is an LZMA-alone stream as
// the image carries it: properties byte, dictionary size, 8-byte size, then
// the range-coded data. Whatever the input, the decoder must return success
// or data error, read only the payload's bytes (an exact-size copy), write
// only the declared bytes (an exact-size output), keep to its workspace and
// leave the input globals as they were. Where liblzma also decodes the
// stream, both must give the same bytes.
#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "globals.h"
#include "host_layout.h"

namespace {

constexpr uint32_t max_declared = 1u << 20;  // keeps runs fast
constexpr uint32_t guard_cells = 64;
constexpr uint32_t guard = 0x5EA1C0DE;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void require(bool ok) {
  if (!ok) std::abort();
}

// liblzma on the same stream with the same declared size and a dictionary
// as large as the output, so that it accepts every distance ours does.
bool liblzma_decode(const uint8_t* data, size_t size, uint32_t declared, uint8_t* out) {
  std::unique_ptr<uint8_t[]> stream(new uint8_t[size]);
  std::memcpy(stream.get(), data, size);
  const uint32_t dict = std::max<uint32_t>(declared, 4096);
  for (int i = 0; i < 4; ++i) stream[1 + i] = static_cast<uint8_t>(dict >> (8 * i));
  for (int i = 0; i < 8; ++i) stream[5 + i] = i < 4 ? static_cast<uint8_t>(declared >> (8 * i)) : 0;
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&strm, 64u << 20) != LZMA_OK) return false;
  strm.next_in = stream.get();
  strm.avail_in = size;
  strm.next_out = out;
  strm.avail_out = declared;
  const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
  const bool ok = (ret == LZMA_STREAM_END || ret == LZMA_OK) && strm.avail_out == 0;
  lzma_end(&strm);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13) return 0;
  lzma_properties properties;
  if (!split_properties(data[0], properties)) return 0;  // the boot sequence refuses these
  const uint32_t declared = std::min(le32(data + 5), max_declared);

  const size_t payload_size = size - 13;
  std::unique_ptr<uint8_t[]> payload(new uint8_t[payload_size]);
  std::memcpy(payload.get(), data + 13, payload_size);
  std::unique_ptr<uint8_t[]> out(new uint8_t[declared]);
  std::memset(out.get(), 0, declared);

  const uint32_t cells = workspace_cells(properties.lc, properties.lp);
  const uint32_t guard_end = std::min(cells + guard_cells, host_workspace_size);
  std::fill(stack_top + cells, stack_top + guard_end, guard);

  const decode_result result = host_decode(payload.get(), payload_size, properties, out.get(), declared);

  require(result == decode_success || result == decode_data_error);
  require(payload_cursor == payload.get() && payload_remaining == payload_size);
  require(lzma_probs == stack_top);
  require(std::all_of(stack_top + cells, stack_top + guard_end, [](uint32_t v) { return v == guard; }));

  if (result == decode_success && declared > 0) {
    std::unique_ptr<uint8_t[]> reference(new uint8_t[declared]);
    if (liblzma_decode(data, size, declared, reference.get()))
      require(std::memcmp(out.get(), reference.get(), declared) == 0);
  }
  return 0;
}
