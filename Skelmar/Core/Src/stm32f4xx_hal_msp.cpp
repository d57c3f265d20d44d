/* System-level set-up that HAL_Init calls back: the SYSCFG and PWR clocks. */
#include "main.h"

extern "C" void HAL_MspInit(void) {
  __HAL_RCC_SYSCFG_CLK_ENABLE();
  __HAL_RCC_PWR_CLK_ENABLE();
}
