// Turns the macros of the one board.h included before it into a BoardConfig.
// Each board has a translation unit of its own, because all the board
// headers share one include guard and one set of macro names.
#pragma once

#include "board_config.h"

#define SIM_BOARD_FROM_HEADER()                                                                    \
  ::sim::BoardConfig {                                                                             \
    BOARD_NAME, BOARD_KERNEL_ADDRESS, BOARD_LINK_ADDRESS, BOARD_UART_PHYS, BOARD_UART_REG_SPACING, \
        BOARD_RAM_SIZE                                                                             \
  }
