// Helpers for running the image build's tools in a private folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// A fresh folder under the test's temporary directory, removed with all it
// holds when the object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the folder's entries, not recursive.
  std::set<std::string> entries() const;

 private:
  std::string path_;
};

struct ToolResult {
  int exit_status = -1;  // -1 if the tool did not exit normally
  std::string out;
  std::string err;
};

// Runs program with args (no shell) and collects its exit status and output.
ToolResult run_program(const std::string& program, const std::vector<std::string>& args);

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Deterministic bytes that compress somewhat like a kernel: instruction-like
// words from a small vocabulary, text, zero runs and some noise.
std::vector<uint8_t> kernel_like_bytes(size_t size, uint32_t seed);

// A tool that reads one input file and writes one output file, as the
// image build runs it.
struct ToolUnderTest {
  std::string path;   // the executable
  std::string name;   // how its messages begin: "NAME: "
  std::string input;  // the input's file name in the scratch folder
};

enum class InputKind { missing, directory, unreadable, bytes };

// One way of running the tool that it must refuse.
struct RefusalCase {
  const char* name;
  InputKind input;
  size_t input_size;  // kernel-like bytes, for InputKind::bytes
  std::vector<std::string> options;
  const char* output;  // in the scratch folder
  bool output_is_directory;
  std::vector<std::string> message_parts;  // "@" stands for the scratch folder + "/"
};
void PrintTo(const RefusalCase& c, std::ostream* os);

// Runs the tool as the case says, then: exit status 1, nothing on stdout,
// one line on stderr that begins with the tool's name and holds every part,
// and the scratch folder as it was (no output, no temporary file).
void expect_refusal(const ToolUnderTest& tool, const RefusalCase& c);

// Each argument list ("@" as above) gives exit status 2 and the usage, and
// writes nothing.
void expect_usage_errors(const ToolUnderTest& tool,
                         const std::vector<std::vector<std::string>>& argument_lists);
