/* GPIO bring-up: port clocks and the three plain outputs PB12, PB14, PC14. */
#pragma once

#include "main.h"

#ifdef __cplusplus
extern "C" {
#endif

void MX_GPIO_Init(void);

#ifdef __cplusplus
}
#endif
