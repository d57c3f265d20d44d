/* GPIO bring-up of the flight board: only the port A clock; no pin is configured. */
#include "gpio.h"

extern "C" void MX_GPIO_Init(void) { __HAL_RCC_GPIOA_CLK_ENABLE(); }
