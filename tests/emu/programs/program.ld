/* Test programs for the emulated cores: vector table and code in flash,
 * data and stack in SRAM (the stack top is the initial stack pointer). */
MEMORY {
  FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 128K
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 20K
}
SECTIONS {
  .vectors : { KEEP(*(.vectors)) } > FLASH
  .text : { *(.text .text.*) *(.rodata .rodata.*) } > FLASH
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) } > RAM
  _stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
