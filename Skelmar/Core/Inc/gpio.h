/* GPIO bring-up of the flight board: the port A clock, no pin. */
#pragma once

#include "main.h"

#ifdef __cplusplus
extern "C" {
#endif

void MX_GPIO_Init(void);

#ifdef __cplusplus
}
#endif
