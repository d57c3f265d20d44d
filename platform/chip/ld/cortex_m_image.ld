/*
 * Section layout shared by the Cortex-M images; the chip's script gives
 * MEMORY (FLASH, RAM), _vector_words, _heap_size and _stack_size, then
 * includes this one.
 *
 * Flash: the vector table first (the core reads the initial stack pointer
 * and the reset vector from the first two words), then code and constant
 * data, then the load image of the initialised data, last in the flash
 * image. RAM: the initialised data, the zero-initialised data, the heap (if
 * the image has one), then the stack; its top, _estack, is the initial stack
 * pointer, 8-byte aligned as the procedure call standard wants.
 *
 * Symbols for the run-time start-up: _sidata (load address of .data),
 * _sdata/_edata, _sbss/_ebss, all word-aligned.
 */
ENTRY(Reset_Handler)

SECTIONS
{
  .isr_vector ORIGIN(FLASH) :
  {
    KEEP(*(.isr_vector))
  } > FLASH

  .text :
  {
    . = ALIGN(4);
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.glue_7) *(.glue_7t) *(.vfp11_veneer) *(.v4_bx)
    . = ALIGN(4);
  } > FLASH

  /* Unwind index entries that library code may carry; nothing unwinds. */
  .ARM.exidx :
  {
    *(.ARM.exidx .ARM.exidx.* .gnu.linkonce.armexidx.*)
  } > FLASH

  /* Constructor and destructor tables: they must stay empty, since the
   * start-up runs no constructors. */
  .init_array :
  {
    KEEP(*(.preinit_array .preinit_array.*))
    KEEP(*(.init_array .init_array.* .ctors .ctors.*))
    KEEP(*(.fini_array .fini_array.* .dtors .dtors.*))
  } > FLASH

  .data :
  {
    . = ALIGN(4);
    _sdata = .;
    *(.data .data.*)
    . = ALIGN(4);
    _edata = .;
  } > RAM AT > FLASH
  _sidata = LOADADDR(.data);

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    _sbss = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    _ebss = .;
  } > RAM

  .heap (NOLOAD) :
  {
    . = ALIGN(8);
    _sheap = .;
    . += _heap_size;
    _eheap = .;
  } > RAM

  .stack (NOLOAD) :
  {
    . = ALIGN(8);
    _sstack = .;
    . += _stack_size;
    _estack = .;
  } > RAM

  .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
}

ASSERT(ADDR(.isr_vector) == ORIGIN(FLASH), "the vector table must start the flash")
ASSERT(SIZEOF(.isr_vector) == _vector_words * 4, "the vector table has the wrong number of words")
ASSERT(SIZEOF(.init_array) == 0, "static constructors or destructors: global data must be constant-initialised")
ASSERT(_estack <= ORIGIN(RAM) + LENGTH(RAM), "RAM overflow: data, heap and stack do not fit")
