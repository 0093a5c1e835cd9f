/*
 * Compresses a buffer with liblzma's raw encoder and puts an LZMA-alone header in front. The raw
 * encoder emits only range-coded data, so encode_lzma_alone writes the properties byte and both
 * size fields itself, then runs the encoder into the same vector, which grows as needed. A refused
 * setup and a failed run both end in throw_refusal, which builds the message from the settings and
 * liblzma's return code.
 */
#include "lzma_alone.h"

#include <lzma.h>

#include <string>

// LZMA1EXT (liblzma 5.4) is the one liblzma filter that writes LZMA1 data
// without an end marker; lzma_alone_encoder always appends one.
#ifndef LZMA_FILTER_LZMA1EXT
#error "liblzma 5.4 or later is needed for LZMA_FILTER_LZMA1EXT"
#endif

namespace {

// liblzma's own limits for LZMA1 encoding (lzma12.h).
constexpr uint32_t encoder_dict_max = (UINT32_C(1) << 30) + (UINT32_C(1) << 29);

std::string settings_text(const LzmaAloneSettings& s) {
  return "lc " + std::to_string(s.lc) + ", lp " + std::to_string(s.lp) + ", pb " +
         std::to_string(s.pb) + ", dict " + std::to_string(s.dict_size);
}

const char* lzma_ret_text(lzma_ret r) {
  switch (r) {
    case LZMA_MEM_ERROR: return "out of memory (LZMA_MEM_ERROR)";
    case LZMA_OPTIONS_ERROR: return "unsupported options (LZMA_OPTIONS_ERROR)";
    case LZMA_DATA_ERROR: return "data error (LZMA_DATA_ERROR)";
    case LZMA_BUF_ERROR: return "no progress (LZMA_BUF_ERROR)";
    case LZMA_PROG_ERROR: return "programming error (LZMA_PROG_ERROR)";
    default: return "unexpected result";
  }
}

// Which of liblzma's LZMA1 limits the settings break, as far as we can tell.
std::string options_limit_text(const LzmaAloneSettings& s) {
  // Tests run in order and the first broken limit is named. pb has no test of its own, so a bad pb
  // gets the general text at the end.
  if (s.lc + s.lp > LZMA_LCLP_MAX) {
    return "it takes lc + lp <= " + std::to_string(LZMA_LCLP_MAX) + ", here " +
           std::to_string(s.lc + s.lp);
  }
  if (s.dict_size < LZMA_DICT_SIZE_MIN) {
    return "it takes a dictionary of at least " + std::to_string(LZMA_DICT_SIZE_MIN) + " bytes";
  }
  if (s.dict_size > encoder_dict_max) {
    return "it takes a dictionary of at most " + std::to_string(encoder_dict_max) + " bytes";
  }
  return "it takes lc + lp <= " + std::to_string(LZMA_LCLP_MAX) +
         ", pb <= " + std::to_string(LZMA_PB_MAX) + " and a dictionary of " +
         std::to_string(LZMA_DICT_SIZE_MIN) + " to " + std::to_string(encoder_dict_max) + " bytes";
}

[[noreturn]] void throw_refusal(lzma_ret r, const LzmaAloneSettings& s) {
  std::string message =
      "liblzma's LZMA1 encoder refuses " + settings_text(s) + ": " + lzma_ret_text(r);
  if (r == LZMA_OPTIONS_ERROR) {
    message += " (" + options_limit_text(s) + ")";
  }
  throw LzmaEncoderError(message);
}

// Ties lzma_end to scope, so the encoder's memory is released when throw_refusal throws as well.
// Copying is disabled because two owners would free the same state twice.
class EncoderStream {
 public:
  EncoderStream() = default;
  EncoderStream(const EncoderStream&) = delete;
  EncoderStream& operator=(const EncoderStream&) = delete;
  ~EncoderStream() { lzma_end(&strm); }
  lzma_stream strm = LZMA_STREAM_INIT;
};

// Appends the low bytes of value, lowest first: 0x1234 in 4 bytes becomes 34 12 00 00.
void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

}  // namespace

std::vector<uint8_t> encode_lzma_alone(std::span<const uint8_t> data,
                                       const LzmaAloneSettings& settings) {
  lzma_options_lzma options{};
  // Returns true on failure. The preset also fills the match finder and search settings, so it has
  // to run before the caller's values overwrite some fields.
  if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT)) {
    throw LzmaEncoderError("liblzma has no default preset");
  }
  options.dict_size = settings.dict_size;
  options.lc = settings.lc;
  options.lp = settings.lp;
  options.pb = settings.pb;
  options.ext_flags = 0;  // no end marker: the header carries the size
  lzma_set_ext_size(options, data.size());

  const lzma_filter filters[] = {
      {LZMA_FILTER_LZMA1EXT, &options},
      {LZMA_VLI_UNKNOWN, nullptr},
  };
  EncoderStream encoder;
  lzma_ret r = lzma_raw_encoder(&encoder.strm, filters);
  if (r != LZMA_OK) {
    throw_refusal(r, settings);
  }

  std::vector<uint8_t> out;
  out.reserve(lzma_alone_header_size + data.size() / 2 + 4096);
  out.push_back(lzma_properties_byte(settings));
  put_le(out, settings.dict_size, 4);
  put_le(out, data.size(), 8);

  encoder.strm.next_in = data.data();
  encoder.strm.avail_in = data.size();
  size_t used = out.size();
  do {
    // Grows only when the space is used up; with just the 13-byte header in place, the first pass
    // makes it 13 + 6 + 65536 = 65555 bytes. A resize may move the data, so next_out is recomputed
    // from used in each pass.
    if (used == out.size()) {
      out.resize(out.size() + out.size() / 2 + 65536);
    }
    encoder.strm.next_out = out.data() + used;
    encoder.strm.avail_out = out.size() - used;
    // All input is supplied up front, so every call passes LZMA_FINISH. LZMA_OK means there is
    // more to write, and LZMA_STREAM_END that the data is complete.
    r = lzma_code(&encoder.strm, LZMA_FINISH);
    used = out.size() - encoder.strm.avail_out;
  } while (r == LZMA_OK);
  if (r != LZMA_STREAM_END) {
    throw_refusal(r, settings);
  }
  // Drops the unused tail, which would otherwise follow the stream as zero bytes.
  out.resize(used);
  return out;
}
