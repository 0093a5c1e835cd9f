// One boot of a loader image whose payload may be damaged, on the emulated
// board, judged against what the loader must always do: take one of its
// three paths, write nowhere outside its memory map (sim/loader_map.h: its
// own regions and the kernel area up to the declared size, when it decodes
// at all), and never hang.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader_image.h"
#include "sim/symbols.h"

namespace hostile {

enum class Path { rejected, data_error, started };
std::string_view path_name(Path path);

// An image's link: its symbols, which give the regions (sim::loader_map),
// and the addresses of the global words the checks read.
struct ImageLayout {
  sim::SymbolTable symbols;
  uint32_t payload_remaining, payload_cursor, kernel_image_size;

  static ImageLayout of(const board_test::LoaderImage& image);
};

// What a case knows beyond the rules that hold for every run.
enum class Expect {
  any_path,
  data_error,
  kernel_prefix,  // started, with the reference kernel's first declared bytes
};

struct Verdict {
  std::optional<Path> path;  // the path the transcript shows, if it is one
  std::string failure;       // empty when every check held
  uint64_t instructions = 0;
};

// Boots elf (an image linked with the layout given, carrying payload) and
// checks the run. kernel is the reference for Expect::kernel_prefix.
Verdict boot_damaged(std::span<const uint8_t> elf, const ImageLayout& layout,
                     std::span<const uint8_t> payload, Expect expect,
                     std::span<const uint8_t> kernel);

// The ELF file of base with its payload bytes replaced by payload (same length).
std::vector<uint8_t> with_payload(std::span<const uint8_t> base_elf, const ImageLayout& layout,
                                  std::span<const uint8_t> payload);

}  // namespace hostile
