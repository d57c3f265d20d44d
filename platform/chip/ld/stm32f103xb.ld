/*
 * STM32F103xB: 64 KiB of flash at 0x08000000, 20 KiB of SRAM at 0x20000000
 * (RM0008 §3.3, medium-density devices). The vector table has 16 core words
 * and the 43 device interrupts IRQ 0 (WWDG) to IRQ 42 (USBWakeUp). No heap;
 * a 1024-byte stack at the top of the image's RAM.
 */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 64K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 20K
}

_vector_words = 16 + 43;
_heap_size = 0;
_stack_size = 1024;

INCLUDE cortex_m_image.ld
