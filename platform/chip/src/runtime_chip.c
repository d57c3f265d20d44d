/*
 * Run-time start-up on the chip, entered from Reset_Handler: the initialised
 * data copied from its load image in flash, the zero-initialised data
 * cleared, then main. Global data is constant-initialised, so no
 * constructors run. Written in C: C++ does not allow a program to call main.
 *
 * The bounds come from the linker script, word-aligned at both ends. Sizes
 * are taken from the addresses as integers, since pointers into different
 * objects do not compare.
 */
#include <stddef.h>
#include <stdint.h>

#include "platform_runtime.h"

extern uint32_t _sidata[]; /* load image of .data in flash */
extern uint32_t _sdata[];  /* .data in RAM */
extern uint32_t _edata[];
extern uint32_t _sbss[]; /* .bss in RAM */
extern uint32_t _ebss[];

int main(void);

static size_t words_between(const uint32_t* first, const uint32_t* last) {
  return (size_t)(((uintptr_t)last - (uintptr_t)first) / sizeof(uint32_t));
}

void platform_runtime_start(void) {
  /* What SystemInit set up takes effect before anything else runs: on a
   * Cortex-M4 it grants access to the FPU (CPACR), and the new access rights
   * hold only after DSB then ISB (Cortex-M4 Devices Generic User Guide,
   * enabling the FPU). */
  __DSB();
  __ISB();
  const size_t data_words = words_between(_sdata, _edata);
  for (size_t i = 0; i < data_words; ++i) {
    _sdata[i] = _sidata[i];
  }
  const size_t bss_words = words_between(_sbss, _ebss);
  for (size_t i = 0; i < bss_words; ++i) {
    _sbss[i] = 0U;
  }
  (void)main();
}
