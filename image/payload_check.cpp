/*
 * Judges a compressed payload in steps of rising cost, and reports the first broken rule by
 * throwing a ToolError. check_payload_header() parses the fixed header and returns it.
 * check_payload_decodes() takes that result and relies on its size being nonzero and within 32
 * bits, so the header check has to come first. check_image_fits() needs only a byte count and the
 * placement, and does the address arithmetic for the finished image.
 */
#include "payload_check.h"

#include <cstdio>
#include <vector>

#include "decoder_globals.h"
#include "layout.h"
#include "tool_files.h"

namespace {

// Builds the value from its highest byte down: bytes 34 12 with count 2 give 0x12, then 0x1200 |
// 0x34 = 0x1234. The caller must have checked that offset + count lies inside bytes.
uint64_t le_field(std::span<const uint8_t> bytes, size_t offset, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = value << 8 | bytes[offset + static_cast<size_t>(i)];
  }
  return value;
}

// digits is a least width, filled with zeros: hex(5, 8) gives 0x00000005. With 16 digits the text
// takes 19 bytes, terminator included.
std::string hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string n(uint64_t value) { return std::to_string(value); }

// The decoder writes its output from the start and reads back nothing but
// what it has written, so two decodes into buffers filled differently agree
// exactly on the bytes written.
size_t bytes_written(const std::vector<uint8_t>& zeros, const std::vector<uint8_t>& ones) {
  // Unwritten bytes still hold their fills, which differ, so the first mismatch is the count:
  // after 3 written bytes, index 3 holds 0x00 against 0xFF. Without a mismatch the whole buffer
  // was written. Both buffers must have the same length.
  size_t i = 0;
  while (i < zeros.size() && zeros[i] == ones[i]) ++i;
  return i;
}

}  // namespace

PayloadHeader check_payload_header(std::span<const uint8_t> payload, const std::string& name,
                                   const ImagePlacement& placement) {
  const uint32_t room = placement.room();
  const std::string sizes = "1 to " + n(room) + " bytes, the room below the link address";
  if (payload.size() < PAYLOAD_HEADER_SIZE) {
    throw ToolError(name + ": " + n(payload.size()) + " bytes, shorter than the " +
                    n(PAYLOAD_HEADER_SIZE) + "-byte LZMA-alone header");
  }
  // The test above lets a bare header through, which would leave the decoder an empty stream.
  if (payload.size() == PAYLOAD_HEADER_SIZE) {
    throw ToolError(name + ": the " + n(PAYLOAD_HEADER_SIZE) +
                    "-byte header with no data after it");
  }
  const PayloadHeader header{
      .properties = payload[PAYLOAD_PROPERTIES_OFFSET],
      .dict_size = static_cast<uint32_t>(le_field(payload, PAYLOAD_DICT_OFFSET, 4)),
      .size = le_field(payload, PAYLOAD_SIZE_OFFSET, 8),
  };
  if (header.properties >= LZMA_PROPERTIES_LIMIT) {
    throw ToolError(name + ": properties byte " + n(header.properties) + ", must be below " +
                    n(LZMA_PROPERTIES_LIMIT) + " (lc <= " + n(LZMA_LC_MAX) +
                    ", lp <= " + n(LZMA_LP_MAX) + ", pb <= " + n(LZMA_PB_MAX) + ")");
  }
  // Comes before the high-half test, which would also refuse all ones but with a less exact
  // message.
  if (header.size == UINT64_MAX) {
    throw ToolError(name + ": size field " + hex(header.size, 16) +
                    ", the mark of a stream of undeclared length; the loader needs the kernel's "
                    "length there, " +
                    sizes);
  }
  // A size of 0x100000005 has a high half of 1 and stops here; its low half alone would pass for
  // 5. Past this point the narrowing to 32 bits in check_payload_decodes() loses nothing.
  if (header.size >> 32 != 0) {
    throw ToolError(name + ": high half of the size field " + hex(header.size >> 32, 8) +
                    ", must be 0 (the loader reads the low half only; sizes are " + sizes + ")");
  }
  if (header.size == 0) {
    throw ToolError(name + ": declared size 0, must be " + sizes);
  }
  if (header.size > room) {
    throw ToolError(name + ": declared size " + n(header.size) + " bytes, more than the room of " +
                    n(room) + " bytes below the link address");
  }
  return header;
}

void check_image_fits(uint64_t payload_size, const std::string& name,
                      const ImagePlacement& placement) {
  const uint64_t line = CACHE_LINE_SIZE;
  const uint64_t payload_end = uint64_t{placement.payload_start} + payload_size;
  // Rounds the end up to a whole line, then adds the gap. With 32-byte lines, an end of 100
  // becomes 128 and an end of 96 stays 96.
  const uint64_t globals_start = (payload_end + line - 1) / line * line + LAYOUT_GAP_SIZE;
  const uint64_t copy_length = globals_start - placement.link_address;
  const uint64_t room = placement.room();
  if (copy_length <= room) {
    return;
  }
  // The copy fits while payload_end, rounded up to a line, stays this low.
  const uint64_t highest_end =
      (uint64_t{placement.link_address} + room - LAYOUT_GAP_SIZE) / line * line;
  // Rounding down gives the last end that still fits: with 32-byte lines and a limit of 100 that
  // is 96, as 97 would already round up to 128. The result is 0 when the payload starts at or
  // beyond that end.
  const uint64_t largest =
      highest_end > placement.payload_start ? highest_end - placement.payload_start : 0;
  throw ToolError(
      name + ": a payload of " + n(payload_size) + " bytes is " + n(payload_size - largest) +
      " bytes too large: the loader's copy of itself (" + n(copy_length) +
      " bytes from the link address to globals_start) must fit in the " + n(room) +
      " bytes below the link address, which leaves room for " + n(largest) + " bytes of payload");
}

void check_payload_decodes(std::span<const uint8_t> payload, const PayloadHeader& header,
                           const std::string& name) {
  const uint32_t declared = static_cast<uint32_t>(header.size);
  const uint32_t p = header.properties;
  const uint32_t lc = LZMA_PROPERTIES_LC(p), lp = LZMA_PROPERTIES_LP(p), pb = LZMA_PROPERTIES_PB(p);
  const std::span<const uint8_t> data = payload.subspan(PAYLOAD_HEADER_SIZE);

  // declared must not be 0, because back() below needs an element.
  std::vector<uint8_t> zeros(declared, 0x00);
  const DecodeResult result = decode_on_host(data, lc, lp, pb, zeros);
  // The bytes written are a prefix: a last byte that is not 0 was written.
  if (result == decode_success && zeros.back() != 0) {
    return;
  }
  // A last byte of 0 is ambiguous: it may be output or untouched fill. A second decode over 0xFF
  // settles it, and also finds the position for the error messages. It is the same stream with the
  // same parameters, so its result is not needed.
  std::vector<uint8_t> ones(declared, 0xFF);
  decode_on_host(data, lc, lp, pb, ones);
  const size_t written = bytes_written(zeros, ones);
  if (result != decode_success) {
    throw ToolError(name + ": data error at output byte " + n(written) + " of its declared " +
                    n(declared) + " (the stream is damaged or cut short)");
  }
  // With 4 bytes declared and an output of 01 02 03 00, both buffers agree on all 4 and the
  // payload is accepted. If only 3 were written, index 3 differs and it is refused.
  if (written != declared) {
    throw ToolError(name + ": its end marker comes at output byte " + n(written) +
                    ", before its declared size of " + n(declared) + " bytes");
  }
}
