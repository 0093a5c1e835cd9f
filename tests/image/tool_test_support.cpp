/*
 * Runs a tool as a child process in a throwaway folder and judges it by its exit status, its two
 * output streams and what it leaves behind. expect_refusal and expect_usage_errors set up the
 * folder, replace "@" with its path and pass the arguments to run_program. The folder's entries
 * are then compared with those expected, so a stray output shows up as an extra name. Inputs come
 * from a seeded generator, which makes a failing run repeatable.
 */
#include "tool_test_support.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace {

// The child wrote through a duplicate of fd, which shares its file offset, so the offset stands at
// the end of the output and must go back to 0 first. A read error ends the loop like the end of
// the file.
std::string read_back(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern =
      (std::filesystem::path(::testing::TempDir()) / "image-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::set<std::string> ScratchDir::entries() const {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

ToolResult run_program(const std::string& program, const std::vector<std::string>& args) {
  // Memory files keep the captured output out of the folders under test.
  const int out_fd = ::memfd_create("tool-stdout", MFD_CLOEXEC);
  const int err_fd = ::memfd_create("tool-stderr", MFD_CLOEXEC);
  if (out_fd < 0 || err_fd < 0) {
    throw std::runtime_error("memfd_create failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on stdout and stderr do not inherit close-on-exec, so they survive into the
  // program while the original descriptors close. Unlike a pipe, a memory file needs no reader, so
  // the child cannot block on a full one while the parent waits.
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawn_error =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ToolResult result;
  if (spawn_error == 0) {
    int status = 0;
    // A signal can interrupt the wait; without the retry the status would be read before the child
    // has ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal skips this and keeps exit_status at -1.
    if (WIFEXITED(status)) {
      result.exit_status = WEXITSTATUS(status);
    }
    result.out = read_back(out_fd);
    result.err = read_back(err_fd);
  } else {
    result.err = "cannot start " + program;
  }
  ::close(out_fd);
  ::close(err_fd);
  return result;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot open " + path);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers both the open
  // and the write.
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::vector<uint8_t> kernel_like_bytes(size_t size, uint32_t seed) {
  // The standard fixes the output of mt19937, and plain remainders are used instead of library
  // distributions, whose results may differ between implementations.
  std::mt19937 rng(seed);
  constexpr std::string_view text = "Linux version 6.1.0 (mipsel) cpu0: MIPS 1004Kc init= console=";
  std::vector<uint32_t> words(64);
  for (uint32_t& w : words) {
    w = rng();
  }
  std::vector<uint8_t> out;
  out.reserve(size);
  uint32_t word = 0;
  while (out.size() < size) {
    // Of eight kinds, 0 to 4 give words from the vocabulary, 5 text, 6 zeros and 7 noise. Runs are
    // 16 to 527 bytes long, and the last is cut so that exactly size bytes come out.
    const uint32_t kind = rng() % 8;
    const size_t run = 16 + rng() % 512;
    for (size_t i = 0; i < run && out.size() < size; ++i) {
      if (kind < 5) {
        if (i % 4 == 0) {
          word = words[rng() % words.size()];
        }
        out.push_back(static_cast<uint8_t>(word >> (8 * (i % 4))));
      } else if (kind == 5) {
        out.push_back(static_cast<uint8_t>(text[i % text.size()]));
      } else if (kind == 6) {
        out.push_back(0);
      } else {
        out.push_back(static_cast<uint8_t>(rng()));
      }
    }
  }
  return out;
}

namespace {

std::string expand(const std::string& text, const ScratchDir& dir) {
  std::string out;
  for (char c : text) {
    out += c == '@' ? dir.path() + "/" : std::string(1, c);
  }
  return out;
}

}  // namespace

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

void expect_refusal(const ToolUnderTest& tool, const RefusalCase& c) {
  if (c.input == InputKind::unreadable && ::geteuid() == 0) {
    GTEST_SKIP() << "running as root: a file with mode 000 is still readable";
  }
  ScratchDir dir;
  const std::string input = dir / tool.input;
  if (c.input == InputKind::directory) {
    ASSERT_EQ(::mkdir(input.c_str(), 0755), 0);
  } else if (c.input != InputKind::missing) {
    write_file(input, kernel_like_bytes(c.input_size, 3));
    if (c.input == InputKind::unreadable) {
      ASSERT_EQ(::chmod(input.c_str(), 0), 0);
    }
  }
  if (c.output_is_directory) {
    ASSERT_EQ(::mkdir((dir / c.output).c_str(), 0755), 0);
  }
  // Taken after the set-up, so the input and an output directory made above count as already
  // there.
  const std::set<std::string> before = dir.entries();

  std::vector<std::string> args = c.options;
  args.push_back(input);
  args.push_back(dir / c.output);
  const ToolResult r = run_program(tool.path, args);

  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with(tool.name + ": ")) << r.err;
  // The first newline must be the last character. With empty stderr both sides equal npos, so it
  // is the prefix check above that catches a silent tool.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  for (const std::string& part : c.message_parts) {
    EXPECT_NE(r.err.find(expand(part, dir)), std::string::npos)
        << "missing '" << expand(part, dir) << "' in: " << r.err;
  }
  EXPECT_EQ(dir.entries(), before) << "no output and no temporary file";
  // entries() does not look into subfolders, so a file left inside the output directory needs its
  // own check.
  if (c.output_is_directory) {
    EXPECT_TRUE(std::filesystem::is_empty(dir / c.output));
  }
}

void expect_usage_errors(const ToolUnderTest& tool,
                         const std::vector<std::vector<std::string>>& argument_lists) {
  ScratchDir dir;
  // The input exists and is readable, so a missing file cannot be the cause of the refusal.
  write_file(dir / tool.input, std::vector<uint8_t>(16, 1));
  for (const std::vector<std::string>& list : argument_lists) {
    std::vector<std::string> args;
    for (const std::string& a : list) args.push_back(expand(a, dir));
    const ToolResult r = run_program(tool.path, args);
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_NE(r.err.find("usage: " + tool.name), std::string::npos) << r.err;
  }
  EXPECT_EQ(dir.entries(), std::set<std::string>{tool.input});
}
