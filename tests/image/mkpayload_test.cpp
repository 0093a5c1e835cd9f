// mkpayload as the build runs it: the payload decodes back to the kernel
// with liblzma, its header carries the settings and the exact length, and
// every refusal is one line naming the input and the limit, with no file
// left behind.
#include "board.h"
#include "payload_format.h"
#include "tool_test_support.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Kernels are written to a scratch folder, compressed by running the mkpayload program, and
// decoded again with two liblzma decoders. One decoder takes its settings from the payload's
// header; the other is given them by the test and rejects an end marker. Both go through
// run_decoder, which reports the status, the output and the input left over. Further tests cover
// the default settings, the size limit on both sides, and a table of refused command lines.
const std::string mkpayload = MKPAYLOAD_PATH;
// Kept in 64 bits, so it compares directly with the full size field, and adding one for the case
// just over the limit cannot wrap.
constexpr uint64_t default_max_size = BOARD_LINK_ADDRESS - BOARD_KERNEL_ADDRESS;

// Works from the highest byte down, shifting earlier bytes up: 00 00 20 00 gives 0x200000, or
// 2097152. It handles up to 8 bytes, and at() throws if the field runs past the end of the data.
uint64_t le_field(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = v << 8 | b.at(at + static_cast<size_t>(i));
  }
  return v;
}

struct Decoded {
  // Starts as an error, so a decoder that could not be set up never looks like a finished stream.
  lzma_ret ret = LZMA_PROG_ERROR;
  std::vector<uint8_t> out;
  // This is also 0 when no decoder ran, so it means something only together with ret.
  size_t unused_input = 0;
};

// Runs a liblzma decoder that strm has been set up for over the whole input.
Decoded run_decoder(lzma_stream& strm, const std::vector<uint8_t>& in, size_t in_offset,
                    size_t out_limit) {
  // The output buffer has a fixed size, which bounds what a wrong stream can produce. Callers
  // allow one byte more than the kernel: a decoder that writes too much then shows it in the
  // length, and a correct one still has room when it reports the end.
  Decoded d;
  d.out.resize(out_limit);
  strm.next_in = in.data() + in_offset;
  strm.avail_in = in.size() - in_offset;
  strm.next_out = d.out.data();
  strm.avail_out = d.out.size();
  // LZMA_FINISH tells liblzma that no more input will come. The loop ends at the stream's end, on
  // an error or when the buffer is full; on input that is cut short, liblzma reports
  // LZMA_BUF_ERROR once it can make no progress.
  do {
    d.ret = lzma_code(&strm, LZMA_FINISH);
  } while (d.ret == LZMA_OK && strm.avail_out > 0);
  // Cuts the buffer down to the bytes actually written, so callers can compare it with the kernel
  // directly.
  d.out.resize(d.out.size() - strm.avail_out);
  d.unused_input = strm.avail_in;
  // Frees the decoder's memory after every outcome of the loop. The caller's stream must be set up
  // again before another use.
  lzma_end(&strm);
  return d;
}

// liblzma's LZMA-alone decoder, which takes the size from the header.
Decoded decode_alone(const std::vector<uint8_t>& payload, size_t out_limit) {
  lzma_stream strm = LZMA_STREAM_INIT;
  // UINT64_MAX switches the memory limit off in practice, so even the largest dictionary in the
  // settings table is not refused for its size.
  if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) {
    return {};
  }
  return run_decoder(strm, payload, 0, out_limit);
}

// liblzma's raw LZMA1 decoder told the size and told that no end marker
// may follow: it fails on a stream that carries one.
Decoded decode_without_end_marker(const std::vector<uint8_t>& payload, uint32_t lc, uint32_t lp,
                                  uint32_t pb, size_t size) {
  lzma_options_lzma options{};
  // The preset fills in all the fields; the lines below then replace those that the raw stream
  // depends on.
  lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT);
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  // A raw stream carries no settings. The dictionary size is read from the payload's header, while
  // lc, lp and pb come from the caller, which ties the stream to the options that were asked for.
  options.dict_size = static_cast<uint32_t>(le_field(payload, PAYLOAD_DICT_OFFSET, 4));
  // Leaving out LZMA_LZMA1EXT_ALLOW_EOPM is what makes an end marker an error.
  options.ext_flags = 0;
  lzma_set_ext_size(options, size);
  // The LZMA1EXT filter is the variant that takes a known size and these flags. The entry with
  // LZMA_VLI_UNKNOWN ends the list.
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&strm, filters) != LZMA_OK) {
    return {};
  }
  // Starts after the header, because the raw decoder expects the compressed stream from its first
  // byte.
  return run_decoder(strm, payload, PAYLOAD_HEADER_SIZE, size + 1);
}

struct SettingsCase {
  size_t kernel_size;
  uint32_t lc, lp, pb, dict;
  // Written as a literal so that the expected value does not depend on the header's macro. For pb
  // 2, lp 2, lc 1: (2 * 5 + 2) * 9 + 1 = 109, which is 0x6D.
  uint8_t properties;  // (pb * 5 + lp) * 9 + lc, worked out by hand
};

// Lets GoogleTest show a failing case by its settings instead of as raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) {
  *os << c.kernel_size << " bytes, lc " << c.lc << ", lp " << c.lp << ", pb " << c.pb << ", dict "
      << c.dict;
}

class MkpayloadSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(MkpayloadSettings, PayloadDecodesBackToTheKernel) {
  const SettingsCase& c = GetParam();
  ScratchDir dir;
  const std::vector<uint8_t> kernel = kernel_like_bytes(c.kernel_size, c.lc * 100 + c.pb);
  write_file(dir / "kernel.bin", kernel);

  const ToolResult r =
      run_program(mkpayload, {"--lc", std::to_string(c.lc), "--lp", std::to_string(c.lp), "--pb",
                              std::to_string(c.pb), "--dict", std::to_string(c.dict),
                              dir / "kernel.bin", dir / "payload"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::vector<uint8_t> payload = read_file(dir / "payload");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "  COMPRESS " + (dir / "kernel.bin") + ": " + std::to_string(kernel.size()) +
                       " -> " + std::to_string(payload.size()) + " bytes (lc " +
                       std::to_string(c.lc) + ", lp " + std::to_string(c.lp) + ", pb " +
                       std::to_string(c.pb) + ", dict " + std::to_string(c.dict) + ")\n");
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"kernel.bin", "payload"}));

  // Fatal, because the lines below index the header unchecked and later drop the payload's last
  // byte.
  ASSERT_GT(payload.size(), size_t{PAYLOAD_HEADER_SIZE});
  EXPECT_EQ(payload[0], c.properties);
  EXPECT_EQ(le_field(payload, PAYLOAD_DICT_OFFSET, 4), c.dict);
  EXPECT_EQ(le_field(payload, PAYLOAD_SIZE_OFFSET, 4), kernel.size());
  // The LZMA-alone size field has 8 bytes, and all ones there would mean an unknown size. A zero
  // high half with the exact low half shows that the true length was written.
  EXPECT_EQ(le_field(payload, PAYLOAD_SIZE_HIGH_OFFSET, 4), 0u) << "high half of the size";

  // Nothing but the payload is passed in here, so this also shows that the header alone is enough
  // to decode the stream.
  const Decoded alone = decode_alone(payload, kernel.size() + 1);
  EXPECT_EQ(alone.ret, LZMA_STREAM_END);
  EXPECT_TRUE(alone.out == kernel) << "decoded " << alone.out.size() << " bytes";
  EXPECT_EQ(alone.unused_input, 0u) << "the stream is used to its last byte";

  // The first decoder could accept an end marker after the last byte; this one fails on it.
  // Running both separates a correct stream from one that merely decodes.
  const Decoded strict = decode_without_end_marker(payload, c.lc, c.lp, c.pb, kernel.size());
  EXPECT_EQ(strict.ret, LZMA_STREAM_END) << "no end marker after the last kernel byte";
  EXPECT_EQ(strict.unused_input, 0u);
  EXPECT_TRUE(strict.out == kernel);

  // Without its last byte the stream no longer completes the kernel.
  std::vector<uint8_t> cut(payload.begin(), payload.end() - 1);
  // Any status but the end is accepted, since the point is that the last byte was needed and not
  // padding.
  EXPECT_NE(decode_alone(cut, kernel.size() + 1).ret, LZMA_STREAM_END);
}

// The rows include a one-byte kernel, the smallest and largest dictionaries that mkpayload takes
// (4096 and 1610612736), and several pairs at the limit of lc + lp = 4. The last row's byte is (4
// * 5 + 3) * 9 + 1 = 208.
INSTANTIATE_TEST_SUITE_P(Table, MkpayloadSettings,
                         ::testing::Values(SettingsCase{1, 1, 2, 2, 2097152, 0x6D},
                                           SettingsCase{300000, 1, 2, 2, 2097152, 0x6D},
                                           SettingsCase{200000, 0, 0, 0, 4096, 0},
                                           SettingsCase{200000, 4, 0, 4, 65536, 184},
                                           SettingsCase{200000, 0, 4, 0, 1048576, 36},
                                           SettingsCase{200000, 3, 0, 2, 8388608, 93},
                                           SettingsCase{200000, 1, 3, 4, 1610612736, 208}),
                         [](const auto& info) {
                           const SettingsCase& c = info.param;
                           // Size, lc, lp and pb already make every name unique, as in
                           // n300000_lc1_lp2_pb2. A new row that differs only in its dictionary
                           // would need the dictionary in the name too.
                           return "n" + std::to_string(c.kernel_size) + "_lc" +
                                  std::to_string(c.lc) + "_lp" + std::to_string(c.lp) + "_pb" +
                                  std::to_string(c.pb);
                         });

// Without options mkpayload compresses with payload_format.h's defaults and
// writes them, the dictionary size and the kernel's size into the header.
TEST(Mkpayload, DefaultsAreTheTargetSettings) {
  ScratchDir dir;
  const std::vector<uint8_t> kernel = kernel_like_bytes(1500000, 1);
  write_file(dir / "kernel.bin", kernel);
  const ToolResult r = run_program(mkpayload, {dir / "kernel.bin", dir / "payload"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Built from the header's constants, so changing a default there does not require an edit here.
  const std::string settings = "(lc " + std::to_string(LZMA_DEFAULT_LC) + ", lp " +
                               std::to_string(LZMA_DEFAULT_LP) + ", pb " +
                               std::to_string(LZMA_DEFAULT_PB) + ", dict " +
                               std::to_string(LZMA_DEFAULT_DICT) + ")\n";
  EXPECT_NE(r.out.find(settings), std::string::npos) << r.out;

  // Starting from zeros covers the high half of the size, which the loop below leaves alone.
  std::vector<uint8_t> header(PAYLOAD_HEADER_SIZE, 0);
  header[PAYLOAD_PROPERTIES_OFFSET] =
      LZMA_PROPERTIES_BYTE(LZMA_DEFAULT_LC, LZMA_DEFAULT_LP, LZMA_DEFAULT_PB);
  // Writes both 32-bit fields lowest byte first, the order that the LZMA-alone header uses on
  // every host.
  for (int i = 0; i < 4; ++i) {
    header[PAYLOAD_DICT_OFFSET + i] = static_cast<uint8_t>(LZMA_DEFAULT_DICT >> (8 * i));
    header[PAYLOAD_SIZE_OFFSET + i] = static_cast<uint8_t>(kernel.size() >> (8 * i));
  }
  const std::vector<uint8_t> payload = read_file(dir / "payload");
  EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + PAYLOAD_HEADER_SIZE), header);
  const Decoded d = decode_alone(payload, kernel.size() + 1);
  EXPECT_EQ(d.ret, LZMA_STREAM_END);
  EXPECT_TRUE(d.out == kernel);
  EXPECT_EQ(d.unused_input, 0u);
}

// The default limit is the room between the kernel address and the link
// address. Sparse files keep the 32 MiB kernels cheap.
TEST(Mkpayload, DefaultLimitIsTheRoomBelowTheLinkAddress) {
  ScratchDir dir;
  const std::string kernel = dir / "kernel.bin";
  // Creates the file empty; truncate then extends it with zeros, without 32 MiB being written from
  // here.
  write_file(kernel, {});
  ASSERT_EQ(::truncate(kernel.c_str(), static_cast<off_t>(default_max_size)), 0);

  ToolResult r = run_program(mkpayload, {kernel, dir / "payload"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::vector<uint8_t> payload = read_file(dir / "payload");
  // Reads all 8 bytes of the size at once, so a stray bit in the high half would fail as well.
  EXPECT_EQ(le_field(payload, PAYLOAD_SIZE_OFFSET, 8), default_max_size);
  const Decoded d = decode_alone(payload, default_max_size + 1);
  EXPECT_EQ(d.ret, LZMA_STREAM_END);
  // Comparing the length is enough to show that the limit itself is accepted; the contents are
  // compared in the other tests.
  EXPECT_EQ(d.out.size(), default_max_size);
  EXPECT_EQ(d.unused_input, 0u);

  // Removes the first run's result. Otherwise the folder check at the end could not tell whether
  // the refused run had written a payload.
  ASSERT_EQ(::unlink((dir / "payload").c_str()), 0);
  // The kernel grows by a single byte, which puts the two runs directly on either side of the
  // limit.
  ASSERT_EQ(::truncate(kernel.c_str(), static_cast<off_t>(default_max_size + 1)), 0);
  r = run_program(mkpayload, {kernel, dir / "payload"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find(std::to_string(default_max_size + 1) + " bytes, more than the limit of " +
                       std::to_string(default_max_size) + " bytes"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.entries(), std::set<std::string>{"kernel.bin"});
}

// Must follow mkpayload, whose value it uses, because initialisation runs in the order of
// definition.
const ToolUnderTest tool{mkpayload, "mkpayload", "kernel.bin"};

class MkpayloadRefuses : public ::testing::TestWithParam<RefusalCase> {};

// The body stays the same for all rows; what is run and which words the message must contain come
// from the parameter.
TEST_P(MkpayloadRefuses, WithOneLineAndNoFile) { expect_refusal(tool, GetParam()); }

// A function, because many rows share text computed from the default limit. Several rows sit one
// step outside a range: 0x1001 is 4097 bytes against a limit of 0x1000, which also shows that the
// option takes hexadecimal while the message is decimal. Likewise, 4095 is one below the smallest
// dictionary, 1610612737 one above the largest, and 4294967296 the first value beyond 32 bits.
std::vector<RefusalCase> payload_error_cases() {
  const std::string limit =
      "expected a readable file of 1 to " + std::to_string(default_max_size) + " bytes";
  const std::string in = "kernel '@kernel.bin'";
  // clang-format off
  return {
      {"MissingKernel", InputKind::missing, 0, {}, "payload", false,
       {in, "No such file", limit}},
      {"KernelIsADirectory", InputKind::directory, 0, {}, "payload", false,
       {in, "not a regular file", limit}},
      {"UnreadableKernel", InputKind::unreadable, 100, {}, "payload", false,
       {in, "Permission denied", limit}},
      {"EmptyKernel", InputKind::bytes, 0, {}, "payload", false, {in, "empty", limit}},
      {"KernelOverTheLimit", InputKind::bytes, 1001, {"--max-size", "1000"}, "payload", false,
       {in, "1001 bytes", "limit of 1000 bytes"}},
      {"KernelAtTheLimitPlusOne", InputKind::bytes, 0x1001, {"--max-size=0x1000"}, "payload",
       false, {in, "4097 bytes", "limit of 4096 bytes"}},
      {"MaxSizeZero", InputKind::bytes, 10, {"--max-size", "0"}, "payload", false,
       {"--max-size 0", "1 to 4294967295"}},
      {"LcOverEight", InputKind::bytes, 10, {"--lc", "9"}, "payload", false,
       {"--lc 9", "lc must be 0 to 8"}},
      {"LpOverFour", InputKind::bytes, 10, {"--lp", "5"}, "payload", false,
       {"--lp 5", "lp must be 0 to 4"}},
      {"PbOverFour", InputKind::bytes, 10, {"--pb", "5"}, "payload", false,
       {"--pb 5", "pb must be 0 to 4"}},
      {"LcNotANumber", InputKind::bytes, 10, {"--lc", "-1"}, "payload", false,
       {"--lc -1", "not a number", "0 to 8"}},
      // Within the format, but over what liblzma's LZMA1 encoder takes.
      {"LcPlusLpOverFour", InputKind::bytes, 10, {"--lc", "3", "--lp", "2"}, "payload", false,
       {"refuses lc 3, lp 2", "lc + lp <= 4"}},
      {"LcEight", InputKind::bytes, 10, {"--lc", "8", "--lp", "0"}, "payload", false,
       {"refuses lc 8, lp 0", "lc + lp <= 4"}},
      {"DictTooSmall", InputKind::bytes, 10, {"--dict", "4095"}, "payload", false,
       {"dict 4095", "at least 4096 bytes"}},
      {"DictTooLarge", InputKind::bytes, 10, {"--dict", "1610612737"}, "payload", false,
       {"dict 1610612737", "at most 1610612736 bytes"}},
      {"DictOver32Bits", InputKind::bytes, 10, {"--dict", "4294967296"}, "payload", false,
       {"--dict 4294967296", "0 to 4294967295"}},
      {"OutputFolderMissing", InputKind::bytes, 10, {}, "missing/payload", false,
       {"output '@missing/payload'", "No such file"}},
      {"OutputIsADirectory", InputKind::bytes, 10, {}, "payload", true,
       {"output '@payload'", "Is a directory"}},
  };
  // clang-format on
}

// ValuesIn takes the rows from the function's vector, and the name of each row becomes part of its
// test's name. Names must therefore be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MkpayloadRefuses, ::testing::ValuesIn(payload_error_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mkpayload, MalformedCommandLinesGiveTheUsage) {
  // The lines cover no arguments, a missing output, one file too many, an unknown option, and a
  // known option at the end without its value.
  expect_usage_errors(tool, {
                                {},
                                {"@kernel.bin"},
                                {"@kernel.bin", "@a", "@b"},
                                {"--level", "9", "@kernel.bin", "@a"},
                                {"@kernel.bin", "@a", "--lc"},
                            });
}

}  // namespace
