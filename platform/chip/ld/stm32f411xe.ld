/*
 * STM32F411xE: 512 KiB of flash at 0x08000000, 128 KiB of SRAM at
 * 0x20000000 (RM0383, memory map). The vector table has 16 core words and
 * the 86 device interrupt lines IRQ 0 (WWDG) to IRQ 85 (SPI5), reserved
 * lines included. RAM holds the data, then a 512-byte heap that nothing
 * allocates from, then the 1024-byte stack.
 */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 512K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 128K
}

_vector_words = 16 + 86;
_heap_size = 512;
_stack_size = 1024;

INCLUDE cortex_m_image.ld
