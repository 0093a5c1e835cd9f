/*
 * Splits a tool's arguments into options and positional ones, passes them to the tool's body and
 * turns the way the body ends into an exit status. run_tool looks for a help request first, then
 * calls split_command_line inside its try block, so a malformed line and an error from the body
 * reach the same handlers. Unknown option names pass through to the body.
 */
#include "command_line.h"

#include <charconv>
#include <cstdio>
#include <new>

CommandLine split_command_line(int argc, char** argv) {
  CommandLine result;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || !arg.starts_with("--")) {
      result.positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    const std::string_view body = arg.substr(2);
    const size_t equals = body.find('=');
    if (equals != std::string_view::npos) {
      result.options.emplace_back(body.substr(0, equals), body.substr(equals + 1));
    } else if (i + 1 < argc) {
      // The next argument is the value whatever it looks like: "--name --role" gives name the
      // value "--role".
      result.options.emplace_back(body, argv[++i]);
    } else {
      throw UsageError("option --" + std::string(body) + " needs a value");
    }
  }
  return result;
}

std::optional<uint64_t> parse_number(std::string_view text, uint64_t max) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that is not a digit of the base, so "12x" leaves end
  // short and is refused.
  if (ec != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

int run_tool(const char* tool, const char* usage, int argc, char** argv,
             void (*body)(const CommandLine&)) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      break;
    }
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: %s %s\n", tool, usage);
      return 0;
    }
  }
  try {
    body(split_command_line(argc, argv));
    return 0;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\nusage: %s %s\n", tool, e.what(), tool, usage);
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", tool);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
  }
  return 1;
}
