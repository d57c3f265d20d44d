/* Exception and interrupt handlers of the transmitter firmware: the Cortex-M
 * system exception handlers and the USART1 interrupt. */
#pragma once

#include "cortex_m_handlers.h"

#ifdef __cplusplus
extern "C" {
#endif

void USART1_IRQHandler(void);

#ifdef __cplusplus
}
#endif
