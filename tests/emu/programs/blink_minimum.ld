/* The blink test program laid out as vendor start-up projects often do:
 * the initial stack pointer at the end of RAM, and a section after the
 * data that only makes the link fail when less than _Min_Stack_Size bytes
 * are left for the stack. */
MEMORY {
  FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 64K
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 20K
}
ENTRY(reset)
_estack = ORIGIN(RAM) + LENGTH(RAM);
_Min_Stack_Size = 0x600;
SECTIONS {
  .isr_vector : { KEEP(*(.isr_vector)) } > FLASH
  .text : { *(.text .text.*) *(.rodata .rodata.*) } > FLASH
  .bss (NOLOAD) : { . = ALIGN(4); _sbss = .; *(.bss .bss.* COMMON) . = ALIGN(4); _ebss = .; } > RAM
  ._user_heap_stack (NOLOAD) : { . = ALIGN(8); . += _Min_Stack_Size; . = ALIGN(8); } > RAM
}
