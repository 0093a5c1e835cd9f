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

// Each test runs the mkelf program on a file in a scratch folder, then looks at its exit status,
// its output and what the folder holds. Expected files come from calling make_elf_container
// directly with the same bytes and address, so the program is held to the library's result.
// Failing command lines are described as data and handed to checks from the shared test support.
const std::string mkelf = MKELF_PATH;

TEST(Mkelf, WritesTheContainerAndOneLogLine) {
  ScratchDir dir;
  const std::vector<uint8_t> raw = kernel_like_bytes(10001, 7);
  write_file(dir / "loader", raw);

  const ToolResult r =
      run_program(mkelf, {"--load-address", "0x80001000", dir / "loader", dir / "loader.elf"});
  // Fatal, with the tool's own message attached, because reading the output makes sense only after
  // a successful run.
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The container's layout and padding are elf_container_test's; here, that
  // mkelf writes that container and reports its size.
  const std::vector<uint8_t> container = make_elf_container(raw, 0x80001000);
  // The whole output is compared, so an extra line would fail too. For 10001 input bytes the size
  // shown is 10004 + 4508 = 14512.
  EXPECT_EQ(r.out, "  WRAP " + (dir / "loader") + " -> " + (dir / "loader.elf") + ": " +
                       std::to_string(container.size()) + " bytes\n");
  EXPECT_EQ(read_file(dir / "loader.elf"), container);
  // An exact match of the folder's contents also shows that no temporary file stays behind after
  // success.
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"loader", "loader.elf"}));

  struct stat st {};
  ASSERT_EQ(::stat((dir / "loader.elf").c_str(), &st), 0);
  // Mode 0600 gives the group no access, so the group's read bit is enough to tell the two modes
  // apart.
  EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "the output keeps a plain file's mode, not mkstemp's 0600";
}

TEST(Mkelf, LoadAddressDefaultsToTheBoardsKernelAddress) {
  ScratchDir dir;
  const std::vector<uint8_t> raw = kernel_like_bytes(4096, 8);
  write_file(dir / "loader", raw);
  const ToolResult r = run_program(mkelf, {dir / "loader", dir / "loader.elf"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The load address appears in the headers and in several symbols, so a different default would
  // change the bytes and fail this comparison.
  EXPECT_EQ(read_file(dir / "loader.elf"), make_elf_container(raw, BOARD_KERNEL_ADDRESS));
}

TEST(Mkelf, ReplacesAnOlderOutput) {
  ScratchDir dir;
  const std::vector<uint8_t> raw = kernel_like_bytes(100, 9);
  write_file(dir / "loader", raw);
  // The old file is far longer than the new one, which has 100 + 4508 = 4608 bytes. Writing over
  // it without dropping the old tail would leave 0xEE bytes and fail the comparison.
  write_file(dir / "loader.elf", std::vector<uint8_t>(100000, 0xEE));
  const ToolResult r = run_program(mkelf, {dir / "loader", dir / "loader.elf"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "loader.elf"), make_elf_container(raw, BOARD_KERNEL_ADDRESS));
}

// Describes the program to the shared checks. It has to stay below mkelf, since objects in one
// source file are initialised in the order of their definitions.
const ToolUnderTest tool{mkelf, "mkelf", "loader"};

class MkelfRefuses : public ::testing::TestWithParam<RefusalCase> {};

// Every row of the table below becomes a test of its own. In RawBeyondTheAddressSpace, 4096 bytes
// at 0xFFFFF000 would end at 0x100000000, so the message must name a limit of 4095.
TEST_P(MkelfRefuses, WithOneLineAndNoFile) { expect_refusal(tool, GetParam()); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, MkelfRefuses,
    ::testing::Values(
        RefusalCase{"MissingRaw", InputKind::missing, 0, {}, "loader.elf", false,
                    {"raw image '@loader'", "No such file"}},
        RefusalCase{"RawIsADirectory", InputKind::directory, 0, {}, "loader.elf", false,
                    {"raw image '@loader'", "not a regular file"}},
        RefusalCase{"EmptyRaw", InputKind::bytes, 0, {}, "loader.elf", false,
                    {"raw image '@loader'", "empty", "expected a readable file of 1 to"}},
        RefusalCase{"RawBeyondTheAddressSpace", InputKind::bytes, 4096,
                    {"--load-address", "0xFFFFF000"}, "loader.elf", false,
                    {"raw image '@loader'", "4096 bytes", "limit of 4095 bytes"}},
        RefusalCase{"UnalignedLoadAddress", InputKind::bytes, 16,
                    {"--load-address", "0x80001001"}, "loader.elf", false,
                    {"--load-address 0x80001001", "multiple of 0x1000"}},
        RefusalCase{"LoadAddressNotANumber", InputKind::bytes, 16, {"--load-address=kseg0"},
                    "loader.elf", false, {"--load-address kseg0", "32-bit address"}},
        RefusalCase{"LoadAddressOver32Bits", InputKind::bytes, 16,
                    {"--load-address", "0x100000000"}, "loader.elf", false,
                    {"--load-address 0x100000000", "32-bit address"}},
        RefusalCase{"OutputFolderMissing", InputKind::bytes, 16, {}, "missing/loader.elf",
                    false, {"output '@missing/loader.elf'", "No such file"}},
        RefusalCase{"OutputIsADirectory", InputKind::bytes, 16, {}, "loader.elf", true,
                    {"output '@loader.elf'", "Is a directory"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Mkelf, MalformedCommandLinesGiveTheUsage) {
  // One inner list is one command line: no arguments, too few files, too many files, an option
  // mkelf does not have, and an option whose value is missing.
  expect_usage_errors(tool, {
                                {},
                                {"@loader"},
                                {"@loader", "@a", "@b"},
                                {"--entry", "0", "@loader", "@a"},
                                {"@loader", "@a", "--load-address"},
                            });
}

}  // namespace
