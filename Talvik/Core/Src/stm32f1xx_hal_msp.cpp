/*
 * System-level set-up that HAL_Init calls back: the AFIO and PWR clocks, and
 * serial-wire debug only (JTAG off), which frees PA15, PB3 and PB4.
 */
#include "main.h"

extern "C" void HAL_MspInit(void) {
  __HAL_RCC_AFIO_CLK_ENABLE();
  __HAL_RCC_PWR_CLK_ENABLE();
  __HAL_AFIO_REMAP_SWJ_NOJTAG();
}
