// The command-line tool: what it prints and the exit status it documents
// (0 stopped, 2 halted, 3 hung, 4 fault, 64 bad usage, 66 unusable input).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Ran {
  int status;
  std::string output;  // stdout and stderr together
};

Ran run_mipsim(const std::string& args) {
  const std::string command = "'" MIPSIM "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string output;
  char chunk[4096];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

const std::string program = "'" BOARD_TEST_ELF "'";

TEST(Mipsim, PrintsWhatTheRunEndedWithAndSaysItInTheExitStatus) {
  struct Case {
    const char* what;
    std::string args;
    int status;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      // The program's entry prints "ok\n" and halts.
      {"halted",
       "--escape " + program,
       2,
       {"--- console (3 bytes) ---\nok\n\n--- end of console ---\nok\\n\noutcome: halted at 0x"}},
      {"stopped",
       "--stop 0x80001000 --skip 0 --reg a0=0x1234 " + program,
       0,
       {"outcome: kernel started at 0x80001000", "a0 00001234"}},
      // A transmitter that never empties keeps the program waiting.
      {"hung",
       "--lsr 0x20 --budget 10000 " + program,
       3,
       {"outcome: hung at 0x", "uart: 0 stores"}},
      // An empty image at the top of RAM: four nops, then a fetch past its end.
      {"fault",
       "--raw /dev/null --at 0x8ffffff0",
       4,
       {"outcome: fault: fetch from unmapped memory at 0x90000000",
        "fault kind: fetch from unmapped memory"}},
      {"bad usage", "--bogus " + program, 64, {"mipsim: unknown option --bogus\nusage: mipsim"}},
      {"bad number", "--budget 12x " + program, 64, {"mipsim: --budget: bad number '12x'"}},
      {"unusable input",
       "/nonexistent/loader.elf",
       66,
       {"mipsim: /nonexistent/loader.elf: cannot open"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ran r = run_mipsim(c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    for (const std::string& text : c.shown)
      EXPECT_NE(r.output.find(text), std::string::npos) << r.output;
  }
}

}  // namespace
