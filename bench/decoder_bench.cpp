// Host benchmark: decode_payload against liblzma's LZMA-alone decoder on the
// same payload, in one run. Prints figures; judges nothing.
//
//   decoder_bench prepare PAYLOAD [SIZE]  compress the kernel sample (lc 1, lp 2, pb 2,
//                                         2 MiB dictionary) into an LZMA-alone file
//   decoder_bench time PAYLOAD [ROUNDS]   time both decoders, print the ratio
//   decoder_bench ours PAYLOAD            one decode_payload (for callgrind)
//   decoder_bench liblzma PAYLOAD         one liblzma decode (for callgrind)
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_layout.h"
#include "liblzma_codec.h"
#include "sample_data.h"

namespace {

// Bytes that prepare compresses when no SIZE is given.
constexpr size_t kernel_size = 8670420;

// Reads the whole file in binary mode. Only a failed open throws; an empty file gives an empty
// vector.
std::vector<uint8_t> read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Writes beside the target and then renames, so a failed write never leaves a truncated payload
// under path itself.
void write_file(const char* path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = std::string(path) + ".tmp";
  std::ofstream file(temporary, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so an error in the last write shows in the stream state tested
  // next, before the rename.
  file.close();
  if (!file || std::rename(temporary.c_str(), path) != 0)
    throw std::runtime_error(std::string("cannot write ") + path);
}

// __attribute__((noinline)) keeps each decoder a separate function for
// callgrind's --toggle-collect.
__attribute__((noinline)) DecodeResult run_ours(const AloneStream& s, uint8_t* out) {
  // Takes the payload without its header, with properties and size passed apart; run_liblzma gets
  // the whole stream and parses the header itself.
  return host_decode(s.payload.data(), s.payload.size(), s.properties, out, s.declared);
}

__attribute__((noinline)) bool run_liblzma(const std::vector<uint8_t>& stream, uint8_t* out,
                                           size_t size) {
  lzma_stream strm = LZMA_STREAM_INIT;
  // UINT64_MAX lifts liblzma's memory limit, so no dictionary size is refused on that ground.
  if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) return false;
  strm.next_in = stream.data();
  strm.avail_in = stream.size();
  strm.next_out = out;
  strm.avail_out = size;
  // One call is enough: all the input and the full output space are supplied up front, and
  // LZMA_FINISH says no more input follows.
  const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
  // LZMA_OK also passes, since the output can fill before the stream's end is reported; the full
  // buffer decides.
  const bool ok = (ret == LZMA_STREAM_END || ret == LZMA_OK) && strm.avail_out == 0;
  lzma_end(&strm);
  return ok;
}

// Wall time of one call of f, on a clock that never steps backwards.
double seconds(auto&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int prepare(const char* path, size_t size) {
  const BinarySample sample = sample_binary(size);
  CompressSettings settings;
  // lc, lp, pb in that order. The summary printed below spells out these values and the dictionary
  // size as fixed text, so change them together.
  settings.properties = {1, 2, 2};
  settings.dict_size = 2u << 20;
  settings.end_marker = false;  // as the image build writes it: the header carries the size
  const auto start = std::chrono::steady_clock::now();
  const std::vector<uint8_t> stream = liblzma_compress(sample.bytes, settings);
  // Covers compression only: the sample is made before the clock starts and the file is written
  // after it stops.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  write_file(path, stream);
  std::printf("sample: %zu bytes from %s\n", sample.bytes.size(), sample.source.c_str());
  std::printf(
      "payload: %zu bytes (%zu range-coded), lc 1 lp 2 pb 2, dictionary 2 MiB, compressed in %.2f "
      "s\n",
      stream.size(), stream.size() - PAYLOAD_HEADER_SIZE, seconds);
  return 0;
}

int time_both(const char* path, int rounds) {
  const std::vector<uint8_t> stream = read_file(path);
  const AloneStream s = split_alone_stream(stream);
  // Allocated and zero-filled before any timing, so neither decoder pays for it.
  std::vector<uint8_t> ours(s.declared), theirs(s.declared);
  // Starting from failure makes a run with zero rounds end in the error below instead of printing
  // figures.
  DecodeResult result = decode_data_error;
  bool liblzma_ok = false;
  // Alternate the two and keep each one's best, so load on the machine
  // hits both alike.
  double t_ours = 1e30, t_theirs = 1e30;
  for (int i = 0; i < rounds; ++i) {
    t_ours = std::min(t_ours, seconds([&] { result = run_ours(s, ours.data()); }));
    t_theirs = std::min(
        t_theirs, seconds([&] { liblzma_ok = run_liblzma(stream, theirs.data(), theirs.size()); }));
  }
  // Judges the last round, as each round overwrites the results and both buffers. If the message
  // says ok for both, the bytes differ.
  if (result != decode_success || !liblzma_ok || ours != theirs) {
    std::fprintf(stderr, "decoders disagree (ours %s, liblzma %s)\n",
                 result == decode_success ? "ok" : "error", liblzma_ok ? "ok" : "error");
    return 1;
  }
  // Megabytes of 10^6 bytes: 8670420 bytes count as 8.67, so 100 ms gives 86.7 MB/s.
  const double mb = s.declared / 1e6;
  std::printf("output: %u bytes, best of %d rounds\n", s.declared, rounds);
  std::printf("decode_payload: %8.2f ms  %7.1f MB/s\n", t_ours * 1e3, mb / t_ours);
  std::printf("liblzma %-7s %8.2f ms  %7.1f MB/s\n", lzma_version_string(), t_theirs * 1e3,
              mb / t_theirs);
  // Both outputs have the same size, so the times divide inversely: 50 ms against liblzma's 40 ms
  // prints 0.800, and above 1 decode_payload is faster.
  std::printf("throughput ratio (decode_payload / liblzma): %.3f\n", t_theirs / t_ours);
  return 0;
}

// Runs just the chosen decoder, so a profile holds no work of the other. The output is not
// compared; the exit status tells only whether decoding succeeded.
int once(const char* path, bool use_ours) {
  const std::vector<uint8_t> stream = read_file(path);
  const AloneStream s = split_alone_stream(stream);
  std::vector<uint8_t> out(s.declared);
  const bool ok = use_ours ? run_ours(s, out.data()) == decode_success
                           : run_liblzma(stream, out.data(), out.size());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) try {
  // Without a PAYLOAD argument the mode stays empty, matches nothing below and ends in the usage
  // text.
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "prepare") return prepare(argv[2], argc > 3 ? std::stoul(argv[3]) : kernel_size);
  if (mode == "time") return time_both(argv[2], argc > 3 ? std::stoi(argv[3]) : 11);
  if (mode == "ours" || mode == "liblzma") return once(argv[2], mode == "ours");
  std::fprintf(stderr, "usage: %s prepare|time|ours|liblzma PAYLOAD [SIZE|ROUNDS]\n", argv[0]);
  return 2;
} catch (const std::exception& e) {
  // Also reached when SIZE or ROUNDS is not a number, as std::stoul and std::stoi throw.
  std::fprintf(stderr, "decoder_bench: %s\n", e.what());
  return 1;
}
