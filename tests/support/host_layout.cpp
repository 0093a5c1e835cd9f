// Definitions of the loader's global words and workspace for host builds.
#include "host_layout.h"

#include <stdexcept>

#include "globals.h"

extern "C" {
uint32_t payload_remaining;
const uint8_t* payload_cursor;
uint32_t lzma_lc;
uint32_t lzma_lp;
uint32_t lzma_pb;
uint32_t* lzma_probs;
uint32_t kernel_image_size;
uint32_t kernel_load_address;
uint32_t stack_top[host_workspace_size];
}

bool split_properties(uint8_t properties, lzma_properties& out) {
  if (properties >= LZMA_PROPERTIES_LIMIT) return false;
  out.lc = LZMA_PROPERTIES_LC(properties);
  out.lp = LZMA_PROPERTIES_LP(properties);
  out.pb = LZMA_PROPERTIES_PB(properties);
  return true;
}

decode_result host_decode(const uint8_t* data, size_t size, lzma_properties properties,
                          uint8_t* out, uint32_t declared) {
  if (properties.lc > LZMA_LC_MAX || properties.lp > LZMA_LP_MAX || properties.pb > LZMA_PB_MAX)
    throw std::invalid_argument("host_decode: lc, lp or pb out of range");
  if (size > UINT32_MAX) throw std::invalid_argument("host_decode: payload over 4 GiB");
  payload_cursor = data;
  payload_remaining = static_cast<uint32_t>(size);
  lzma_lc = properties.lc;
  lzma_lp = properties.lp;
  lzma_pb = properties.pb;
  return decode_payload(out, declared);
}
