// checkpayload: checks a payload before the image build links it.
//
//   checkpayload --kernel-address A --link-address L --payload-start S
//                [--decode yes] [--role kernel|payload] [--name NAME] PAYLOAD
//
// The header must hold what the loader needs (at least one data byte,
// properties below 225, a declared size of 1 to L - A bytes with the high
// half 0), and the image with its gap must be short enough for the start-up
// to copy it from A to L (S: where the link places the payload). --decode
// also decodes the stream with the loader's own decoder, which must give its
// declared size exactly. Messages name the input as "ROLE 'NAME'": by
// default the payload by its path; the build names the file the user gave,
// the kernel when it made the payload itself.
#include "command_line.h"
#include "payload_check.h"
#include "tool_files.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

constexpr const char* usage =
    "--kernel-address A --link-address L --payload-start S [--decode yes] "
    "[--role kernel|payload] [--name NAME] PAYLOAD";

uint32_t address(const std::string& option, const std::string& value) {
  const std::optional<uint64_t> a = parse_number(value, UINT32_MAX);
  if (!a) {
    throw UsageError("--" + option + " " + value + ": not a 32-bit address");
  }
  return static_cast<uint32_t>(*a);
}

void check(const CommandLine& cl) {
  std::optional<uint32_t> kernel_address, link_address, payload_start;
  std::string role = "payload";
  std::optional<std::string> input_name;
  bool decode = false;
  for (const auto& [name, value] : cl.options) {
    if (name == "kernel-address") {
      kernel_address = address(name, value);
    } else if (name == "link-address") {
      link_address = address(name, value);
    } else if (name == "payload-start") {
      payload_start = address(name, value);
    } else if (name == "role") {
      if (value != "kernel" && value != "payload")
        throw UsageError("--role takes kernel or payload");
      role = value;
    } else if (name == "name") {
      input_name = value;
    } else if (name == "decode") {
      if (value != "yes" && value != "no") throw UsageError("--decode takes yes or no");
      decode = value == "yes";
    } else {
      throw UsageError("unknown option --" + name);
    }
  }
  if (!kernel_address || !link_address || !payload_start) {
    throw UsageError("expected --kernel-address, --link-address and --payload-start");
  }
  if (*kernel_address >= *link_address || *payload_start < *link_address) {
    throw UsageError("expected kernel address < link address <= payload start");
  }
  if (cl.positional.size() != 1) {
    throw UsageError("expected one PAYLOAD");
  }
  const std::string& path = cl.positional[0];
  const ImagePlacement placement{*kernel_address, *link_address, *payload_start};
  const std::string name = role + " '" + input_name.value_or(path) + "'";

  const std::vector<uint8_t> payload = read_input_file(path, role, UINT32_MAX, 0);
  const PayloadHeader header = check_payload_header(payload, name, placement);
  check_image_fits(payload.size(), name, placement);
  if (decode) {
    check_payload_decodes(payload, header, name);
    std::printf("  CHECK   %s: decodes to its declared %llu bytes\n",
                input_name.value_or(path).c_str(), static_cast<unsigned long long>(header.size));
  }
}

}  // namespace

int main(int argc, char** argv) { return run_tool("checkpayload", usage, argc, argv, check); }
