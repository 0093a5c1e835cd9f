/*
 * MT7621 (MIPS 1004Kc): the product board.
 *
 * Plain #defines only: this file is read by C++, by the assembler and by the
 * preprocessed link map.
 */
#ifndef BOARD_H
#define BOARD_H

#define BOARD_NAME "mt7621"

/* The firmware loads the image here; the kernel is decoded to the same place. */
#define BOARD_KERNEL_ADDRESS 0x80001000
/* Where the loader runs once it has moved itself out of the kernel's way. */
#define BOARD_LINK_ADDRESS 0x82000000

/* 16550-compatible UART: physical base and distance between registers. */
#define BOARD_UART_PHYS 0x1E000C00
#define BOARD_UART_REG_SPACING 4

/* RAM the emulated board gives the loader. */
#define BOARD_RAM_SIZE 0x10000000

#endif
