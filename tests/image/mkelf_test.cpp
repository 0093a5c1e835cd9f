// mkelf as the build runs it: the file it writes, its log line, and its
// refusals, which leave nothing behind.
#include "board.h"
#include "elf_container.h"
#include "tool_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the mkelf program as a separate process in a scratch folder and judges it by exit status,
// both output streams and the files left behind. Expected contents come from calling
// make_elf_container directly, so these tests cover the command line and file handling and not the
// layout itself. Status 0 means the container was written, 1 that an input, address or output was
// refused with a single line, and 2 that the command line was malformed and the usage was shown.
const std::string mkelf = MKELF_PATH;

TEST(Mkelf, WritesTheContainerAndOneLogLine) {
  scratch_dir dir;
  const std::vector<uint8_t> raw = kernel_like_bytes(10001, 7);
  write_file(dir / "loader", raw);

  const tool_result r =
      run_program(mkelf, {"--load-address", "0x80001000", dir / "loader", dir / "loader.elf"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The 10001 bytes are padded to 10004, and 4508 bytes of headers and tables make 14512.
  EXPECT_EQ(r.out, "  WRAP " + (dir / "loader") + " -> " + (dir / "loader.elf") + ": 14512 bytes\n");
  EXPECT_EQ(read_file(dir / "loader.elf"), make_elf_container(raw, 0x80001000));
  // An exact match of the folder, so a leftover temporary file would fail the test.
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"loader", "loader.elf"}));

  struct stat st {};
  ASSERT_EQ(::stat((dir / "loader.elf").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "the output keeps a plain file's mode, not mkstemp's 0600";
}

// Gives no option, so the result must equal a container built for BOARD_KERNEL_ADDRESS. A change
// of the program's default or of the board constant alone shows up here.
TEST(Mkelf, LoadAddressDefaultsToTheBoardsKernelAddress) {
  scratch_dir dir;
  const std::vector<uint8_t> raw = kernel_like_bytes(4096, 8);
  write_file(dir / "loader", raw);
  const tool_result r = run_program(mkelf, {dir / "loader", dir / "loader.elf"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "loader.elf"), make_elf_container(raw, BOARD_KERNEL_ADDRESS));
}

TEST(Mkelf, ReplacesAnOlderOutput) {
  scratch_dir dir;
  const std::vector<uint8_t> raw = kernel_like_bytes(100, 9);
  write_file(dir / "loader", raw);
  // Much longer than the new container, which has 100 + 4508 = 4608 bytes. Writing over the old
  // file without shortening it would leave 0xEE bytes at the end and fail the comparison.
  write_file(dir / "loader.elf", std::vector<uint8_t>(100000, 0xEE));
  const tool_result r = run_program(mkelf, {dir / "loader", dir / "loader.elf"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "loader.elf"), make_elf_container(raw, BOARD_KERNEL_ADDRESS));
}

// Selects what is put at the raw path. Both empty and bytes write a file of raw_size bytes, so an
// empty case must also give raw_size as 0.
enum class raw_kind { missing, directory, empty, bytes };

struct mkelf_error_case {
  const char* name;
  raw_kind raw;
  size_t raw_size;
  // Placed before the two paths on the command line.
  std::vector<std::string> options;
  const char* output;  // in the scratch folder
  // Creates a directory at the output path before the run.
  bool output_is_directory;
  std::vector<std::string> message_parts;  // "@" stands for the scratch folder + "/"
};

void PrintTo(const mkelf_error_case& c, std::ostream* os) { *os << c.name; }

class MkelfRefuses : public ::testing::TestWithParam<mkelf_error_case> {};

// Puts the scratch folder's path in place of each "@". The folder does not exist yet when the case
// table is built, so the messages can be completed only inside the test.
std::string expand(const std::string& text, const scratch_dir& dir) {
  std::string out;
  for (char c : text) {
    out += c == '@' ? dir.path() + "/" : std::string(1, c);
  }
  return out;
}

// Sets up the raw path and the output path as the case asks, runs mkelf, and requires status 1, an
// empty standard output, one line of error and an unchanged folder.
TEST_P(MkelfRefuses, WithOneLineAndNoFile) {
  const mkelf_error_case& c = GetParam();
  scratch_dir dir;
  if (c.raw == raw_kind::directory) {
    ASSERT_EQ(::mkdir((dir / "loader").c_str(), 0755), 0);
  } else if (c.raw != raw_kind::missing) {
    write_file(dir / "loader", std::vector<uint8_t>(c.raw_size, 0x5A));
  }
  if (c.output_is_directory) {
    ASSERT_EQ(::mkdir((dir / c.output).c_str(), 0755), 0);
  }
  // Taken after the setup and before the run, so the comparison at the end sees only what mkelf
  // added or removed.
  const std::set<std::string> before = dir.entries();

  std::vector<std::string> args = c.options;
  args.push_back(dir / "loader");
  args.push_back(dir / c.output);
  const tool_result r = run_program(mkelf, args);

  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("mkelf: ")) << r.err;
  // The first newline must be the last character. An empty message would pass this line, as npos
  // equals 0 - 1 in size_t, but it fails the prefix check above.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  for (const std::string& part : c.message_parts) {
    EXPECT_NE(r.err.find(expand(part, dir)), std::string::npos)
        << "missing '" << expand(part, dir) << "' in: " << r.err;
  }
  EXPECT_EQ(dir.entries(), before);
  // A directory standing at the output path must not have gained a file either.
  if (c.output_is_directory) {
    EXPECT_TRUE(std::filesystem::is_empty(dir / c.output));
  }
}

// The limit of 4095 bytes follows from the address: 0xFFFFF000 + 4095 is 0xFFFFFFFF, the last
// value an end symbol can hold. 0x100000000 is the first number beyond 32 bits. The option is
// given both as two arguments and with "=", and the message is expected to name it with a space in
// either case.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkelfRefuses,
    ::testing::Values(
        mkelf_error_case{"MissingRaw", raw_kind::missing, 0, {}, "loader.elf", false,
                         {"raw image '@loader'", "No such file"}},
        mkelf_error_case{"RawIsADirectory", raw_kind::directory, 0, {}, "loader.elf", false,
                         {"raw image '@loader'", "not a regular file"}},
        mkelf_error_case{"EmptyRaw", raw_kind::empty, 0, {}, "loader.elf", false,
                         {"raw image '@loader'", "empty", "expected a readable file of 1 to"}},
        mkelf_error_case{"RawBeyondTheAddressSpace", raw_kind::bytes, 4096,
                         {"--load-address", "0xFFFFF000"}, "loader.elf", false,
                         {"raw image '@loader'", "4096 bytes", "limit of 4095 bytes"}},
        mkelf_error_case{"UnalignedLoadAddress", raw_kind::bytes, 16,
                         {"--load-address", "0x80001001"}, "loader.elf", false,
                         {"--load-address 0x80001001", "multiple of 0x1000"}},
        mkelf_error_case{"LoadAddressNotANumber", raw_kind::bytes, 16, {"--load-address=kseg0"},
                         "loader.elf", false, {"--load-address kseg0", "32-bit address"}},
        mkelf_error_case{"LoadAddressOver32Bits", raw_kind::bytes, 16,
                         {"--load-address", "0x100000000"}, "loader.elf", false,
                         {"--load-address 0x100000000", "32-bit address"}},
        mkelf_error_case{"OutputFolderMissing", raw_kind::bytes, 16, {}, "missing/loader.elf",
                         false, {"output '@missing/loader.elf'", "No such file"}},
        mkelf_error_case{"OutputIsADirectory", raw_kind::bytes, 16, {}, "loader.elf", true,
                         {"output '@loader.elf'", "Is a directory"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers no arguments, one path, three paths, an unknown option, and an option whose value is
// absent. These end with status 2, apart from the 1 of a well-formed command that is refused.
TEST(Mkelf, MalformedCommandLinesGiveTheUsage) {
  scratch_dir dir;
  write_file(dir / "loader", std::vector<uint8_t>(16, 1));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {dir / "loader"},
           {dir / "loader", dir / "a", dir / "b"},
           {"--entry", "0", dir / "loader", dir / "a"},
           {dir / "loader", dir / "a", "--load-address"},
       }) {
    const tool_result r = run_program(mkelf, args);
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_NE(r.err.find("usage: mkelf"), std::string::npos) << r.err;
  }
  // Checked once after all the runs: none of them may have created "a" or "b".
  EXPECT_EQ(dir.entries(), std::set<std::string>{"loader"});
}

}  // namespace
