/* The board tests' program: one segment holding .text, at the mt7621 kernel address. */
ENTRY(entry)
PHDRS
{
  text PT_LOAD FLAGS(5);
}
SECTIONS
{
  . = 0x80001000;
  .text : { *(.text) } :text
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.gnu.attributes) *(.comment) *(.data) *(.bss) }
}
