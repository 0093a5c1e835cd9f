/*
 * Link map of the raw image `loader` (run through the C preprocessor with
 * the board's board.h and layout.h).
 *
 * From the link address: the code with startup first, the texts, then the
 * payload, each text and the payload on a 4-byte boundary. Nothing else is
 * in the image: the globals, the stack and the probability workspace lie
 * above it, placed by the rules in layout.h, and are never part of the file.
 */
#include "board.h"
#include "layout.h"

OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(startup)

SECTIONS
{
  . = BOARD_LINK_ADDRESS;

  .text : {
    KEEP(*(.text.entry))
    *(.text.unlikely .text.*_unlikely .text.unlikely.*)
    *(.text.startup .text.startup.*)
    *(.text .text.*)
  }

  .rodata ALIGN(4) : {
    *(.rodata .rodata.*)
  }

  .payload ALIGN(4) : {
    payload_start = .;
    KEEP(*(.payload))
    payload_end = .;
  }

  /* The image ends at payload_end; what follows exists only in RAM. */
  globals_start = ALIGN(payload_end, CACHE_LINE_SIZE) + LAYOUT_GAP_SIZE;
  globals_end = globals_start + LAYOUT_GLOBALS_SIZE;
  stack_top = globals_end + LAYOUT_STACK_SIZE;
  /* Where the start-up sets the stack pointer; for the build's report. */
  initial_sp = stack_top - LAYOUT_STACK_TOP_RESERVE;

  payload_remaining   = globals_start + GLOBAL_PAYLOAD_REMAINING;
  payload_cursor      = globals_start + GLOBAL_PAYLOAD_CURSOR;
  lzma_lc             = globals_start + GLOBAL_LZMA_LC;
  lzma_lp             = globals_start + GLOBAL_LZMA_LP;
  lzma_pb             = globals_start + GLOBAL_LZMA_PB;
  lzma_probs          = globals_start + GLOBAL_LZMA_PROBS;
  kernel_image_size   = globals_start + GLOBAL_KERNEL_IMAGE_SIZE;
  kernel_load_address = globals_start + GLOBAL_KERNEL_LOAD_ADDRESS;

  /* Collected only so that the checks below can see them. */
  .data : { *(.data .data.*) }
  .sdata : { *(.sdata .sdata.* .lit4 .lit8) }
  .bss : { *(.bss .bss.* COMMON) }
  .sbss : { *(.sbss .sbss.* .scommon) }
  .got : { *(.got .got.*) }
  .rel.dyn : { *(.rel.* .rela.*) }
  .init_array : { *(.init_array* .ctors*) }

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.pdr) *(.mdebug.*) *(.gnu.attributes)
    *(.MIPS.abiflags) *(.MIPS.options) *(.reginfo) *(.eh_frame*)
  }
}

ASSERT(startup == BOARD_LINK_ADDRESS, "startup must be the first byte of the image")
ASSERT(SIZEOF(.data) == 0, "the loader must not have .data: place state in the global words")
ASSERT(SIZEOF(.sdata) == 0, "the loader must not have .sdata: build with -G0")
ASSERT(SIZEOF(.bss) == 0, "the loader must not have .bss: place state in the global words")
ASSERT(SIZEOF(.sbss) == 0, "the loader must not have .sbss: build with -G0")
ASSERT(SIZEOF(.got) == 0, "the loader must not have a .got: build with -fno-pic -mno-abicalls")
ASSERT(SIZEOF(.rel.dyn) == 0, "the loader must not carry relocations")
ASSERT(SIZEOF(.init_array) == 0, "the loader must not have global constructors")
ASSERT(payload_start % 4 == 0, "the payload must start on a 4-byte boundary")
ASSERT(globals_start % CACHE_LINE_SIZE == 0, "globals_start must lie on a cache line")
ASSERT(BOARD_KERNEL_ADDRESS < BOARD_LINK_ADDRESS, "the kernel area must lie below the link address")
/* The start-up copies the image and gap from the kernel address, where the
 * firmware loads it, up to the link address, ascending: the copy may not
 * reach its own source. The image build says by how much a payload is too
 * large before it links; this is the limit no path can skip. */
ASSERT(globals_start - BOARD_LINK_ADDRESS <= LAYOUT_KERNEL_ROOM, "the image and its gap are longer than the room below the link address, so the start-up would copy over its own source")
