// mkpayload: compresses a kernel image into the loader's payload.
//
//   mkpayload [--lc N] [--lp N] [--pb N] [--dict BYTES] [--max-size BYTES] KERNEL OUTPUT
//
// The payload is an LZMA-alone stream whose header holds the kernel's exact
// length and whose data carries no end marker. --max-size is the room below
// the loader's link address: the kernel is decoded to the kernel address and
// must end at or below the link address.
#include "board.h"
#include "layout.h"
#include "command_line.h"
#include "lzma_alone.h"
#include "tool_files.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* usage =
    "[--lc N] [--lp N] [--pb N] [--dict BYTES] [--max-size BYTES] KERNEL OUTPUT";

constexpr uint64_t default_max_size = LAYOUT_KERNEL_ROOM;

struct Settings {
  LzmaAloneSettings lzma;
  uint64_t max_size = default_max_size;
};

uint32_t parse_setting(const std::string& option, const std::string& value, uint64_t min,
                       uint64_t max, const std::string& what) {
  const std::optional<uint64_t> n = parse_number(value, UINT64_MAX);
  const std::string range = what + " must be " + std::to_string(min) + " to " + std::to_string(max);
  if (!n) {
    throw ToolError("--" + option + " " + value + ": not a number (" + range + ")");
  }
  if (*n < min || *n > max) {
    throw ToolError("--" + option + " " + value + ": out of range (" + range + ")");
  }
  return static_cast<uint32_t>(*n);
}

Settings parse_settings(const CommandLine& cl) {
  Settings s;
  for (const auto& [name, value] : cl.options) {
    if (name == "lc") {
      s.lzma.lc = parse_setting(name, value, 0, lzma_lc_max, "lc");
    } else if (name == "lp") {
      s.lzma.lp = parse_setting(name, value, 0, lzma_lp_max, "lp");
    } else if (name == "pb") {
      s.lzma.pb = parse_setting(name, value, 0, lzma_pb_max, "pb");
    } else if (name == "dict") {
      s.lzma.dict_size = parse_setting(name, value, 0, UINT32_MAX, "the dictionary size");
    } else if (name == "max-size") {
      // The loader takes the size field's low 32 bits.
      s.max_size = parse_setting(name, value, 1, UINT32_MAX, "the kernel size limit");
    } else {
      throw UsageError("unknown option --" + name);
    }
  }
  return s;
}

void make_payload(const CommandLine& cl) {
  const Settings s = parse_settings(cl);
  if (cl.positional.size() != 2) {
    throw UsageError("expected KERNEL and OUTPUT");
  }
  const std::string& kernel_path = cl.positional[0];
  const std::string& output_path = cl.positional[1];

  const std::vector<uint8_t> kernel = read_input_file(kernel_path, "kernel", s.max_size);
  const std::vector<uint8_t> payload = encode_lzma_alone(kernel, s.lzma);
  write_output_file(output_path, payload);
  std::printf("  COMPRESS %s: %zu -> %zu bytes (lc %u, lp %u, pb %u, dict %u)\n",
              kernel_path.c_str(), kernel.size(), payload.size(), s.lzma.lc, s.lzma.lp, s.lzma.pb,
              s.lzma.dict_size);
}

}  // namespace

int main(int argc, char** argv) { return run_tool("mkpayload", usage, argc, argv, make_payload); }
