/* USART1 on PA9/PA10 at 115200 baud, configured but idle. */
#pragma once

#include "main.h"

#ifdef __cplusplus
extern "C" {
#endif

extern UART_HandleTypeDef huart1;
void MX_USART1_UART_Init(void);

#ifdef __cplusplus
}
#endif
