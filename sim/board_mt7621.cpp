/*
 * Builds mt7621's BoardConfig from its header, which must come first.
 */
#include "mt7621/board.h"
#include "board_from_header.h"

namespace sim {
BoardConfig mt7621_board() { return SIM_BOARD_FROM_HEADER(); }
}  // namespace sim
