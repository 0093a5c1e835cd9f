// The host decode as the boot sequence sets it up; the global words and the
// workspace are image/decoder_globals.cpp's, which checkpayload also uses.
#include "host_layout.h"

#include <stdexcept>

#include "decoder_globals.h"

bool split_properties(uint8_t properties, LzmaProperties& out) {
  if (properties >= LZMA_PROPERTIES_LIMIT) return false;
  out.lc = LZMA_PROPERTIES_LC(properties);
  out.lp = LZMA_PROPERTIES_LP(properties);
  out.pb = LZMA_PROPERTIES_PB(properties);
  return true;
}

DecodeResult host_decode(const uint8_t* data, size_t size, LzmaProperties properties, uint8_t* out,
                         uint32_t declared) {
  if (properties.lc > LZMA_LC_MAX || properties.lp > LZMA_LP_MAX || properties.pb > LZMA_PB_MAX)
    throw std::invalid_argument("host_decode: lc, lp or pb out of range");
  if (size > UINT32_MAX) throw std::invalid_argument("host_decode: payload over 4 GiB");
  return decode_on_host({data, size}, properties.lc, properties.lp, properties.pb, {out, declared});
}
