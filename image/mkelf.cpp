// mkelf: wraps the raw image `loader` into the image file the boot firmware
// loads.
//
//   mkelf [--load-address ADDRESS] RAW OUTPUT
//
// ADDRESS is where the firmware places the segment and enters it (the
// board's kernel address by default); it must be a multiple of 0x1000.
#include "board.h"
#include "command_line.h"
#include "elf_container.h"
#include "tool_files.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* usage = "[--load-address ADDRESS] RAW OUTPUT";

uint32_t parse_load_address(const CommandLine& cl) {
  uint32_t address = BOARD_KERNEL_ADDRESS;
  for (const auto& [name, value] : cl.options) {
    if (name != "load-address") {
      throw UsageError("unknown option --" + name);
    }
    const std::optional<uint64_t> n = parse_number(value, UINT32_MAX);
    if (!n) {
      throw ToolError("--load-address " + value + ": not a 32-bit address");
    }
    if (*n % elf_segment_offset != 0) {
      throw ToolError("--load-address " + value + ": not a multiple of 0x1000");
    }
    address = static_cast<uint32_t>(*n);
  }
  return address;
}

void make_image_file(const CommandLine& cl) {
  const uint32_t load_address = parse_load_address(cl);
  if (cl.positional.size() != 2) {
    throw UsageError("expected RAW and OUTPUT");
  }
  const std::string& raw_path = cl.positional[0];
  const std::string& output_path = cl.positional[1];

  const std::vector<uint8_t> raw =
      read_input_file(raw_path, "raw image", elf_container_max_raw_size(load_address));
  const std::vector<uint8_t> image = make_elf_container(raw, load_address);
  write_output_file(output_path, image);
  std::printf("  WRAP %s -> %s: %zu bytes\n", raw_path.c_str(), output_path.c_str(), image.size());
}

}  // namespace

int main(int argc, char** argv) { return run_tool("mkelf", usage, argc, argv, make_image_file); }
