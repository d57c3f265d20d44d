/* SPI2: the link to the OLED panel. */
#pragma once

#include "main.h"

#ifdef __cplusplus
extern "C" {
#endif

extern SPI_HandleTypeDef hspi2;
void MX_SPI2_Init(void);

#ifdef __cplusplus
}
#endif
