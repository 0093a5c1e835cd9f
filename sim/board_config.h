// The constants of each board the emulator models. The values come from
// boards/<board>/board.h, the same headers the loader is built with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct BoardConfig {
  std::string name;
  uint32_t kernel_address;  // KSEG0; the firmware loads the image here
  uint32_t link_address;    // KSEG0; where the loader moves itself
  uint32_t uart_physical;   // 16550 register block
  uint32_t uart_spacing;    // bytes between registers
  uint32_t ram_size;        // RAM at physical 0
};

// Every board the tree has a header for.
const std::vector<BoardConfig>& known_boards();

// The board called name; throws std::invalid_argument naming the known ones.
const BoardConfig& board_config(std::string_view name);

// The product board.
inline const BoardConfig& default_board() { return board_config("mt7621"); }

}  // namespace sim
