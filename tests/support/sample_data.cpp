#include "sample_data.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Appends the file's bytes until `out` holds `size`; false if unreadable.
bool append_file(const std::filesystem::path& path, std::vector<uint8_t>& out, size_t size) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::vector<char> buffer(1 << 16);
  while (out.size() < size && file) {
    file.read(buffer.data(),
              static_cast<std::streamsize>(std::min(buffer.size(), size - out.size())));
    out.insert(out.end(), buffer.begin(), buffer.begin() + file.gcount());
  }
  return true;
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With `ec`, a directory that can't be opened yields an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) files.push_back(entry.path());
  // Directory iteration order is unspecified; sorting makes the sample repeatable on one machine.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::vector<uint8_t> sample_text(size_t size, uint32_t seed) {
  static const char* const words[] = {
      "the",    "kernel", "loader", "decodes", "payload",     "into",      "memory",
      "at",     "boot",   "range",  "coder",   "literal",     "match",     "distance",
      "length", "state",  "of",     "a",       "probability", "cell",      "and",
      "its",    "output", "area",   "serves",  "as",          "dictionary"};
  SampleRng rng{seed * 2654435761u + 1};
  std::string text;
  while (text.size() < size) {
    text += words[rng.next() % std::size(words)];
    text += rng.next() % 11 == 0 ? ".\n" : " ";
  }
  return {text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size)};
}

std::vector<uint8_t> sample_random(size_t size, uint32_t seed) {
  SampleRng rng{seed * 2246822519u + 7};
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng.next() >> 24);
  return out;
}

std::vector<uint8_t> sample_runs(size_t size, uint32_t seed) {
  SampleRng rng{seed * 3266489917u + 3};
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    const uint32_t kind = rng.next() % 4;
    const size_t run = 1 + rng.next() % (kind == 0 ? 4000 : 600);
    const uint32_t period = kind < 2 ? 1 : 2 + rng.next() % 7;
    uint8_t pattern[8];
    for (auto& b : pattern) b = kind == 0 ? 0 : static_cast<uint8_t>(rng.next());
    for (size_t i = 0; i < run && out.size() < size; ++i) out.push_back(pattern[i % period]);
  }
  return out;
}

BinarySample sample_binary(size_t size) {
  BinarySample sample;
  sample.bytes.reserve(size);
  std::filesystem::path kernel =
      std::filesystem::path(LOADER_SOURCE_DIR) / "build/kernels/malta-vmlinux";
  if (const char* env = std::getenv("LOADER_SAMPLE_KERNEL")) kernel = env;
  if (std::filesystem::exists(kernel) && append_file(kernel, sample.bytes, size))
    sample.source = kernel.string();
  if (sample.bytes.size() < size) {
    sample.source += sample.source.empty() ? "" : " + ";
    sample.source += "/usr/mipsel-linux-gnu/lib + /usr/bin";
    for (const char* dir : {"/usr/mipsel-linux-gnu/lib", "/usr/bin"})
      for (const auto& file : files_in(dir))
        if (sample.bytes.size() < size) append_file(file, sample.bytes, size);
  }
  if (sample.bytes.size() < size) {
    sample.source += " + generated text";
    const auto text = sample_text(size - sample.bytes.size());
    sample.bytes.insert(sample.bytes.end(), text.begin(), text.end());
  }
  return sample;
}
