// Command lines of the image build's tools: "--name value" or "--name=value"
// options followed by positional arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The command line is malformed; the tool prints its usage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CommandLine {
  std::vector<std::pair<std::string, std::string>> options;  // name without "--", value
  std::vector<std::string> positional;
};

// Every option takes a value. "--" ends the options. Throws UsageError for
// an option without its value.
CommandLine split_command_line(int argc, char** argv);

// Runs a tool's body on its command line and turns its outcome into the
// exit status: 0 on success, 1 with "TOOL: message" on stderr for a
// ToolError or any other failure, 2 with the usage for a UsageError.
// "--help" or "-h" anywhere prints the usage on stdout and exits with 0.
int run_tool(const char* tool, const char* usage, int argc, char** argv,
             void (*body)(const CommandLine&));

// Parses a whole decimal or 0x-prefixed hexadecimal number no greater than
// max; nullopt for anything else (sign, spaces, trailing characters).
std::optional<uint64_t> parse_number(std::string_view text, uint64_t max);
