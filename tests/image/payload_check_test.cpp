// The image build's checks of a payload, called directly: the header rows
// against both boards' rooms, the copy limit to the byte, and the trial
// decode's verdict and the output byte it names.
#include "payload_check.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout.h"
#include "lzma_alone.h"
#include "tool_files.h"
#include "tool_test_support.h"

namespace {

// The two boards' placements: the same link address, different rooms.
constexpr ImagePlacement mt7621{0x80001000, 0x82000000, 0x82001b50};
constexpr ImagePlacement malta{0x80100000, 0x82000000, 0x82001b50};

// The message of the check's refusal, or "" when it passes.
std::string refusal(const std::function<void()>& check) {
  // Only ToolError becomes text; an exception of another type passes through and fails the calling
  // test.
  try {
    check();
  } catch (const ToolError& e) {
    return e.what();
  }
  return "";
}

// Builds an LZMA-alone header: the properties byte, a little-endian dictionary size (0, 0, 0x20, 0
// is 0x00200000, 2 MiB) and the eight-byte size, low byte first. The data after it is zeros, which
// is enough for the header check.
std::vector<uint8_t> header(uint32_t properties, uint64_t size, size_t data_bytes = 8) {
  std::vector<uint8_t> h{static_cast<uint8_t>(properties), 0, 0, 0x20, 0};
  for (int i = 0; i < 8; ++i) h.push_back(static_cast<uint8_t>(size >> (8 * i)));
  h.resize(h.size() + data_bytes, 0);
  return h;
}

struct HeaderCase {
  const char* what;
  std::vector<uint8_t> payload;
  std::string refused;  // words of the message, "" when it passes
};

void check_rows(const ImagePlacement& board, const std::vector<HeaderCase>& rows) {
  for (const HeaderCase& row : rows) {
    const std::string message =
        refusal([&] { check_payload_header(row.payload, "payload 'p'", board); });
    if (row.refused.empty()) {
      EXPECT_EQ(message, "") << row.what;
    } else {
      // The words must follow the payload's name directly, so a row gives the start of the reason
      // and may leave off the rest, as "high half" does.
      EXPECT_NE(message.find("payload 'p': " + row.refused), std::string::npos)
          << row.what << ": " << message;
    }
  }
}

TEST(PayloadHeader, RefusesWhatTheLoaderCannotUseOnBothBoards) {
  for (const ImagePlacement& board : {mt7621, malta}) {
    const uint32_t room = board.room();
    const std::string r = std::to_string(room);
    SCOPED_TRACE(r);
    // Limits are tested one apart: 224 and 225 for the properties byte (9 * 5 * 5 combinations, 0
    // to 224), room and room + 1 for the size. "high half 1" has 100 in its low half, which alone
    // would pass, so the check has to look at all 64 bits. UINT64_MAX is how the format marks an
    // unknown length.
    check_rows(
        board,
        {
            {"empty", {}, "0 bytes, shorter than the 13-byte"},
            {"12 bytes", std::vector<uint8_t>(12, 0x5D), "12 bytes, shorter than the 13-byte"},
            {"header only", header(0x5D, 100, 0), "the 13-byte header with no data"},
            {"one data byte", header(0x5D, 100, 1), ""},
            {"properties 224", header(224, 100), ""},
            {"properties 225", header(225, 100), "properties byte 225, must be below 225"},
            {"properties 255", header(255, 100), "properties byte 255"},
            {"size 0", header(0x5D, 0), "declared size 0, must be 1 to " + r + " bytes"},
            {"size 1", header(0x5D, 1), ""},
            {"size = room", header(0x5D, room), ""},
            {"size = room + 1", header(0x5D, room + 1),
             "declared size " + std::to_string(room + 1) + " bytes, more than the room of " + r},
            {"high half 1", header(0x5D, (uint64_t{1} << 32) | 100),
             "high half of the size field 0x00000001"},
            {"high half only", header(0x5D, uint64_t{1} << 32), "high half"},
            {"undeclared length", header(0x5D, UINT64_MAX), "size field 0xffffffffffffffff"},
        });
  }
}

// The largest payload whose image and gap the start-up can copy, found by
// walking the copy's rule byte by byte near the limit, not by its formula.
uint64_t largest_fitting(const ImagePlacement& p) {
  // Rounding the end up to a whole cache line gives one result for all sizes that end in the same
  // line. A walk that starts on a fitting size therefore stops with the payload's end on a line
  // boundary.
  const auto fits = [&](uint64_t size) {
    const uint64_t end = p.payload_start + size;
    return (end + CACHE_LINE_SIZE - 1) / CACHE_LINE_SIZE * CACHE_LINE_SIZE + LAYOUT_GAP_SIZE -
               p.link_address <=
           p.room();
  };
  uint64_t size = p.room() - LAYOUT_GAP_SIZE - (p.payload_start - p.link_address) - 64;
  while (fits(size + 1)) ++size;
  return size;
}

TEST(ImageFits, UpToTheLastByteTheCopyAllows) {
  for (ImagePlacement p : {mt7621, malta}) {
    for (uint32_t start_in_line : {0x10u, 0x14u, 0x00u, 0x1cu}) {
      p.payload_start = 0x82001b40 + start_in_line;
      const uint64_t largest = largest_fitting(p);
      SCOPED_TRACE(std::to_string(largest));
      EXPECT_EQ(refusal([&] { check_image_fits(largest, "payload 'p'", p); }), "");
      // One byte past the limit must report an excess of exactly 1 and the limit itself, so a
      // formula that is off by a byte in either direction fails here or on the line above.
      const std::string message = refusal([&] { check_image_fits(largest + 1, "payload 'p'", p); });
      EXPECT_NE(message.find("a payload of " + std::to_string(largest + 1) +
                             " bytes is 1 bytes too large"),
                std::string::npos)
          << message;
      EXPECT_NE(message.find("room for " + std::to_string(largest) + " bytes"), std::string::npos)
          << message;
      // The header test accepts a declared size equal to the room, but that counts decoded bytes;
      // a payload of that many bytes must still be refused.
      EXPECT_NE(refusal([&] { check_image_fits(p.room(), "payload 'p'", p); }), "");
    }
  }
}

struct Stream {
  std::vector<uint8_t> kernel, payload;
  PayloadHeader header;
};

Stream build_stream() {
  Stream s;
  s.kernel = kernel_like_bytes(40000, 3);
  s.payload = encode_lzma_alone(s.kernel, {});
  s.header = check_payload_header(s.payload, "payload 'p'", mt7621);
  return s;
}

TEST(TrialDecode, PassesTheBuildsOwnStream) {
  const Stream s = build_stream();
  EXPECT_EQ(refusal([&] { check_payload_decodes(s.payload, s.header, "payload 'p'"); }), "");
}

// A cut names the output byte where decoding stopped: further along the
// longer the stream, always short of the declared size.
TEST(TrialDecode, NamesTheOutputByteOfADataError) {
  const Stream s = build_stream();
  uint64_t previous = 0;
  // The shortest cut keeps the header and five bytes, the amount an LZMA decoder reads to set up
  // its range coder; the longest loses just the last byte. s.header comes from the whole stream,
  // so it declares 40000 bytes for each cut.
  for (size_t keep : {size_t{PAYLOAD_HEADER_SIZE + 5}, s.payload.size() / 4, s.payload.size() / 2,
                      s.payload.size() - 1}) {
    const std::vector<uint8_t> cut(s.payload.begin(),
                                   s.payload.begin() + static_cast<std::ptrdiff_t>(keep));
    const std::string message =
        refusal([&] { check_payload_decodes(cut, s.header, "payload 'p'"); });
    const std::string words = "payload 'p': data error at output byte ";
    // rfind with position 0 can match only at the start. This is an ASSERT because the next line
    // parses the number right behind the prefix.
    ASSERT_EQ(message.rfind(words, 0), 0u) << message;
    const uint64_t at = std::stoull(message.substr(words.size()));
    EXPECT_LT(at, s.kernel.size()) << keep;
    EXPECT_GE(at, previous) << keep;
    EXPECT_NE(message.find("of its declared 40000"), std::string::npos) << message;
    previous = at;
  }
  EXPECT_GT(previous, s.kernel.size() / 2) << "the last cut loses only the stream's tail";
}

// liblzma's LZMA-alone encoder ends its stream with a marker; declared
// longer than the data, the marker comes first.
TEST(TrialDecode, RefusesAnEndMarkerBeforeTheDeclaredSize) {
  const std::vector<uint8_t> kernel = kernel_like_bytes(5000, 4);
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT);
  lzma_stream strm = LZMA_STREAM_INIT;
  ASSERT_EQ(lzma_alone_encoder(&strm, &options), LZMA_OK);
  std::vector<uint8_t> payload(10000);
  strm.next_in = kernel.data();
  strm.avail_in = kernel.size();
  strm.next_out = payload.data();
  strm.avail_out = payload.size();
  // One call with LZMA_FINISH returns LZMA_STREAM_END only if the whole stream fits the buffer,
  // here twice the input's size. avail_out is then the unused tail to cut off.
  ASSERT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
  payload.resize(payload.size() - strm.avail_out);
  lzma_end(&strm);

  for (uint32_t declared : {5000u, 5001u, 6000u}) {
    // The encoder writes the size as unknown, so the field is overwritten, low byte first: 5000 is
    // 0x1388 and becomes 0x88, 0x13 and six zeros.
    for (int i = 0; i < 8; ++i)
      payload[PAYLOAD_SIZE_OFFSET + i] = static_cast<uint8_t>(uint64_t{declared} >> (8 * i));
    const PayloadHeader h = check_payload_header(payload, "payload 'p'", mt7621);
    const std::string message = refusal([&] { check_payload_decodes(payload, h, "payload 'p'"); });
    // With 5000 declared, the marker arrives just as the output is complete and is accepted; with
    // 5001 it is one byte early.
    if (declared == kernel.size()) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message.find("end marker comes at output byte 5000, before its declared size of " +
                             std::to_string(declared)),
                std::string::npos)
          << message;
    }
  }
}

}  // namespace
