// Loader images for the emulated-board tests, linked by the real image
// build around a payload or a kernel the test chooses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sim/symbols.h"

namespace board_test {

struct LoaderImage {
  std::filesystem::path dir;
  std::vector<uint8_t> raw;      // the raw image, as linked at the link address
  std::vector<uint8_t> elf;      // the file the firmware loads
  std::vector<uint8_t> payload;  // the LZMA-alone stream at the raw image's tail
  sim::SymbolTable symbols;

  uint32_t symbol(const std::string& name) const { return symbols.address(name); }
};

struct KernelSettings {
  int lc = 1, lp = 2, pb = 2;
};

// Links an image around the given payload bytes, used as they are.
LoaderImage image_from_payload(std::span<const uint8_t> payload, const std::string& name);

// Compresses the kernel with the image build's defaults (or the settings
// given) and links an image around it.
LoaderImage image_from_kernel(std::span<const uint8_t> kernel, const std::string& name,
                              const KernelSettings& settings = {});

// The probe kernel that the build assembles for the tests.
std::vector<uint8_t> probe_kernel();

std::vector<uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Deterministic bytes that compress a little, like code does.
std::vector<uint8_t> kernel_like_bytes(size_t size, uint32_t seed);

}  // namespace board_test
