// Writes the fuzzer's seed corpus: small LZMA-alone streams that reach every
// part of the decoder (liblzma's streams over each kind of data and corner
// properties, hand-made streams with reps, short reps, far distances, end
// markers and lc 8 / lp 4, and streams that fail early).
//   make_seed_corpus DIR
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "liblzma_codec.h"
#include "lzma_test_encoder.h"
#include "sample_data.h"

namespace {

// Lays out the 13-byte header by hand, since encode_symbols gives only the range-coded bytes.
// Whatever is not set stays zero, among it the upper half of the 8-byte size field.
std::vector<uint8_t> with_header(LzmaProperties p, uint32_t declared,
                                 const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> stream(PAYLOAD_HEADER_SIZE, 0);
  stream[PAYLOAD_PROPERTIES_OFFSET] = static_cast<uint8_t>(LZMA_PROPERTIES_BYTE(p.lc, p.lp, p.pb));
  stream[PAYLOAD_DICT_OFFSET + 2] = 1;  // 64 KiB dictionary; the loader ignores it
  // Little-endian: 100000 is 0x000186A0 and goes out as A0 86 01 00.
  for (int i = 0; i < 4; ++i)
    stream[PAYLOAD_SIZE_OFFSET + i] = static_cast<uint8_t>(declared >> (8 * i));
  stream.insert(stream.end(), payload.begin(), payload.end());
  return stream;
}

// Replaces a file of the same name. A failed open also ends in the throw, because the stream stays
// in its failed state through the write.
void write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream file(dir + "/" + name, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + dir + "/" + name);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  int count = 0;

  const std::vector<std::pair<const char*, std::vector<uint8_t>>> data = {
      {"binary", sample_binary(6000).bytes},
      {"text", sample_text(3000)},
      {"random", sample_random(300)},
      {"runs", sample_runs(4000)},
      {"one", sample_text(1)},
      {"empty", {}}};
  // In the order lc, lp, pb. lc + lp stays within 4, the most liblzma takes.
  const LzmaProperties corners[] = {{3, 0, 2}, {1, 2, 2}, {0, 0, 0}, {4, 0, 4}, {0, 4, 0}};
  for (const auto& [name, bytes] : data) {
    for (const LzmaProperties& p : corners) {
      for (bool end_marker : {false, true}) {
        CompressSettings s;
        s.properties = p;
        s.dict_size = 1u << 16;
        s.end_marker = end_marker;
        // The name carries every setting that varies; without one of them, a later stream would
        // overwrite an earlier one.
        write(dir,
              std::string(name) + "_lc" + std::to_string(p.lc) + "lp" + std::to_string(p.lp) +
                  "pb" + std::to_string(p.pb) + (end_marker ? "_eopm" : ""),
              liblzma_compress(bytes, s));
        ++count;
      }
    }
  }

  // The first three have lc + lp above 4, out of liblzma's reach. {8, 4, 4} packs to (4 * 5 + 4) *
  // 9 + 8 = 224, the largest valid properties byte.
  const LzmaProperties hand_made[] = {{8, 4, 4}, {8, 0, 0}, {5, 3, 1}, {3, 0, 2}};
  uint32_t seed = 1;
  for (const LzmaProperties& p : hand_made) {
    const EncodedStream s = encode_symbols(p, random_symbols(seed++, 400));
    write(dir,
          "hand_made_lc" + std::to_string(p.lc) + "lp" + std::to_string(p.lp) + "pb" +
              std::to_string(p.pb),
          with_header(p, static_cast<uint32_t>(s.expected.size()), s.payload));
    ++count;
  }
  std::vector<Symbol> far = distinct_literals(200);
  // Each distance is shorter than the 273-byte length, so every copy runs on into bytes it has
  // itself just written.
  for (uint32_t d : {3u, 4u, 127u, 128u, 199u}) far.push_back(match(d, 273));
  far.push_back(rep(3, 9));
  far.push_back(short_rep());
  far.push_back(end_marker());
  const EncodedStream s = encode_symbols({3, 0, 2}, far);
  // The literals and matches make 200 + 5 * 273 = 1565 bytes and the reps add little, so the end
  // marker comes long before the declared size.
  write(dir, "hand_made_far_end_marker", with_header({3, 0, 2}, 100000, s.payload));
  // A short rep copies an earlier byte, and at the start there is none.
  write(dir, "hand_made_short_rep_first",
        with_header({3, 0, 2}, 8, encode_symbols({3, 0, 2}, std::vector{short_rep()}).payload));
  // One byte short of the five that start the range decoder.
  write(dir, "four_data_bytes", with_header({3, 0, 2}, 8, {0, 0, 0, 0}));
  write(dir, "size_zero", with_header({3, 0, 2}, 0, {0, 0, 0, 0, 0}));
  // The four streams written singly above; keep in step with them. The total is 60 + 4 + 4 = 68.
  count += 4;
  std::printf("make_seed_corpus: %d streams in %s\n", count, dir.c_str());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "make_seed_corpus: %s\n", e.what());
  return 1;
}
