// Helpers for running the image build's tools in a private folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// A fresh folder under the test's temporary directory, removed with all it
// holds when the object goes away.
class scratch_dir {
public:
  scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  ~scratch_dir();

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the folder's entries, not recursive.
  std::set<std::string> entries() const;

private:
  std::string path_;
};

struct tool_result {
  int exit_status = -1;  // -1 if the tool did not exit normally
  std::string out;
  std::string err;
};

// Runs program with args (no shell) and collects its exit status and output.
tool_result run_program(const std::string& program, const std::vector<std::string>& args);

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Deterministic bytes that compress somewhat like a kernel: instruction-like
// words from a small vocabulary, text, zero runs and some noise.
std::vector<uint8_t> kernel_like_bytes(size_t size, uint32_t seed);
