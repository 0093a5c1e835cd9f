/* The probe kernel is a flat image that runs at the kernel address. */
#include "board.h"

OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(probe_entry)

SECTIONS
{
  . = BOARD_KERNEL_ADDRESS;
  .text : { KEEP(*(.text.entry)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  /* Part of the file, so that the kernel's length covers its save area. */
  .data : { *(.data .data.*) *(.bss .bss.*) BYTE(0) }
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) *(.comment) }
}
