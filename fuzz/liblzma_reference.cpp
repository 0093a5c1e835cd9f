#include "liblzma_reference.h"

#include <cstring>
#include <stdexcept>

#include "payload_format.h"

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#include <sanitizer/msan_interface.h>
#define REFERENCE_MSAN 1
#endif
#endif

namespace {

// liblzma is not built with MemorySanitizer: what it writes is marked as
// written by hand.
void mark_written([[maybe_unused]] const void* p, [[maybe_unused]] size_t size) {
#ifdef REFERENCE_MSAN
  __msan_unpoison(p, size);
#endif
}

// Most literal context bits liblzma accepts (lc + lp).
constexpr uint32_t liblzma_lclp_max = 4;

}  // namespace

LiblzmaReference::LiblzmaReference() { input_.reserve(PAYLOAD_HEADER_SIZE + reference_capacity); }

LiblzmaReference::~LiblzmaReference() { lzma_end(&stream_); }

std::optional<uint32_t> LiblzmaReference::decode(uint8_t properties, const uint8_t* data,
                                                 size_t size, uint8_t* out, uint32_t declared) {
  if (declared > reference_capacity)
    throw std::invalid_argument("liblzma_reference: declared size too large");
  if (properties >= LZMA_PROPERTIES_LIMIT) return std::nullopt;
  const uint32_t lc = LZMA_PROPERTIES_LC(properties);
  const uint32_t lp = LZMA_PROPERTIES_LP(properties);
  if (lc + lp > liblzma_lclp_max) return std::nullopt;

  input_.assign(PAYLOAD_HEADER_SIZE, 0xFF);  // size field: unknown
  input_[PAYLOAD_PROPERTIES_OFFSET] = properties;
  for (int i = 0; i < 4; ++i)
    input_[PAYLOAD_DICT_OFFSET + i] = static_cast<uint8_t>(reference_capacity >> (8 * i));
  input_.insert(input_.end(), data, data + size);
  if (size > 0) input_[PAYLOAD_HEADER_SIZE] = 0;

  lzma_ret ret = lzma_alone_decoder(&stream_, UINT64_MAX);
  mark_written(&ret, sizeof ret);
  mark_written(&stream_, sizeof stream_);
  if (ret != LZMA_OK) throw std::runtime_error("liblzma_reference: decoder set-up failed");
  stream_.next_in = input_.data();
  stream_.avail_in = input_.size();
  stream_.next_out = out;
  stream_.avail_out = declared;
  // One call: liblzma stops at the output's end, the stream's end, the
  // input's end or an error, and hands over every byte decoded before it.
  ret = lzma_code(&stream_, LZMA_FINISH);
  mark_written(&ret, sizeof ret);
  mark_written(&stream_, sizeof stream_);
  const uint32_t written = declared - static_cast<uint32_t>(stream_.avail_out);
  mark_written(out, written);
  return written;
}
