#include "liblzma_codec.h"

#include <lzma.h>

#include <stdexcept>
#include <string>

namespace {

void check(lzma_ret ret, const char* what) {
  if (ret != LZMA_OK)
    throw std::runtime_error(std::string(what) + " failed, lzma_ret " + std::to_string(ret));
}

// Runs a set-up coder over the whole input; returns everything it wrote.
std::vector<uint8_t> run(lzma_stream& strm, std::span<const uint8_t> in, size_t size_hint) {
  // The extra 64 bytes keep the buffer from starting empty, which the doubling below could not
  // enlarge.
  std::vector<uint8_t> out(size_hint + 64);
  strm.next_in = in.data();
  strm.avail_in = in.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  for (;;) {
    // All the input is present from the start, so each call can say LZMA_FINISH; LZMA_OK then
    // means that there is more to do.
    const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) {
      lzma_end(&strm);
      throw std::runtime_error("liblzma: lzma_code failed, lzma_ret " + std::to_string(ret));
    }
    if (strm.avail_out == 0) {
      const size_t used = out.size();
      out.resize(used * 2);
      // resize may move the buffer, so next_out is worked out again from data().
      strm.next_out = out.data() + used;
      strm.avail_out = out.size() - used;
    }
  }
  out.resize(out.size() - strm.avail_out);
  lzma_end(&strm);
  return out;
}

lzma_options_lzma options_for(const CompressSettings& s) {
  lzma_options_lzma opt;
  if (lzma_lzma_preset(&opt, s.preset)) throw std::runtime_error("liblzma: bad preset");
  opt.lc = s.properties.lc;
  opt.lp = s.properties.lp;
  opt.pb = s.properties.pb;
  opt.dict_size = s.dict_size;
  return opt;
}

void put_le(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> liblzma_compress(std::span<const uint8_t> data, const CompressSettings& s) {
  lzma_options_lzma opt = options_for(s);
  lzma_stream strm = LZMA_STREAM_INIT;
  std::vector<uint8_t> stream;
  if (s.end_marker) {
    check(lzma_alone_encoder(&strm, &opt), "lzma_alone_encoder");
    stream = run(strm, data, data.size() + data.size() / 8);
  } else {
    opt.ext_flags = 0;
    opt.ext_size_low = static_cast<uint32_t>(data.size());
    opt.ext_size_high = static_cast<uint32_t>(static_cast<uint64_t>(data.size()) >> 32);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    check(lzma_raw_encoder(&strm, filters), "lzma_raw_encoder");
    stream.assign(PAYLOAD_HEADER_SIZE, 0);
    const std::vector<uint8_t> body = run(strm, data, data.size() + data.size() / 8);
    stream.insert(stream.end(), body.begin(), body.end());
    const LzmaProperties& p = s.properties;
    stream[PAYLOAD_PROPERTIES_OFFSET] =
        static_cast<uint8_t>(LZMA_PROPERTIES_BYTE(p.lc, p.lp, p.pb));
    put_le(&stream[PAYLOAD_DICT_OFFSET], s.dict_size, 4);
  }
  put_le(&stream[PAYLOAD_SIZE_OFFSET], data.size(), 8);
  return stream;
}

std::vector<uint8_t> liblzma_decompress(std::span<const uint8_t> stream, size_t size) {
  lzma_stream strm = LZMA_STREAM_INIT;
  // UINT64_MAX sets no memory limit.
  check(lzma_alone_decoder(&strm, UINT64_MAX), "lzma_alone_decoder");
  std::vector<uint8_t> out = run(strm, stream, size);
  if (out.size() != size) throw std::runtime_error("liblzma: decoded size differs");
  return out;
}

AloneStream split_alone_stream(std::span<const uint8_t> stream) {
  if (stream.size() < PAYLOAD_HEADER_SIZE)
    throw std::runtime_error("LZMA-alone stream shorter than its header");
  AloneStream out{};
  if (!split_properties(stream[PAYLOAD_PROPERTIES_OFFSET], out.properties))
    throw std::runtime_error("LZMA-alone properties byte " + std::to_string(LZMA_PROPERTIES_LIMIT) +
                             " or more");
  out.declared = 0;
  for (int i = 0; i < 4; ++i)
    out.declared |= static_cast<uint32_t>(stream[PAYLOAD_SIZE_OFFSET + i]) << (8 * i);
  out.payload = stream.subspan(PAYLOAD_HEADER_SIZE);
  return out;
}
