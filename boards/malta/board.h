/*
 * QEMU's MIPS Malta machine: used to boot a real Linux kernel through the
 * loader under a full-system emulator. Only these constants differ from the
 * product board.
 *
 * Plain #defines only: this file is read by C++, by the assembler and by the
 * preprocessed link map.
 */
#ifndef BOARD_H
#define BOARD_H

#define BOARD_NAME "malta"

/* Malta kernels run at 0x80100000; QEMU loads the image there. */
#define BOARD_KERNEL_ADDRESS 0x80100000
#define BOARD_LINK_ADDRESS 0x82000000

/* The FPGA's UART (QEMU's third serial port), registers 8 bytes apart. */
#define BOARD_UART_PHYS 0x1F000900
#define BOARD_UART_REG_SPACING 8

#define BOARD_RAM_SIZE 0x10000000

#endif
