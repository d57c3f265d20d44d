/* The flight-board firmware's common header: the HAL and the error stop. */
#pragma once

#include "stm32f4xx_hal.h"

#ifdef __cplusplus
extern "C" {
#endif

void Error_Handler(void);
void SystemClock_Config(void);

#ifdef __cplusplus
}
#endif
