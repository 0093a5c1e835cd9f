/*
 * Gathers the boards' configurations into one list, built on first use and kept until exit, so
 * references returned by the name lookup stay valid.
 */
#include "board_config.h"

#include <stdexcept>

namespace sim {

BoardConfig mt7621_board();
BoardConfig malta_board();

const std::vector<BoardConfig>& known_boards() {
  static const std::vector<BoardConfig> boards = {mt7621_board(), malta_board()};
  return boards;
}

const BoardConfig& board_config(std::string_view name) {
  std::string known;
  for (const BoardConfig& board : known_boards()) {
    if (board.name == name) return board;
    known += known.empty() ? board.name : ", " + board.name;
  }
  throw std::invalid_argument("unknown board '" + std::string(name) + "' (known: " + known + ")");
}

}  // namespace sim
