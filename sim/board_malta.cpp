/*
 * Builds malta's BoardConfig from its header, which must come first.
 */
#include "malta/board.h"
#include "board_from_header.h"

namespace sim {
BoardConfig malta_board() { return SIM_BOARD_FROM_HEADER(); }
}  // namespace sim
