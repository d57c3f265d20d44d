/* ADC1: the stick axes on channels 9 (PB1) and 8 (PB0). */
#pragma once

#include "main.h"

#ifdef __cplusplus
extern "C" {
#endif

extern ADC_HandleTypeDef hadc1;
void MX_ADC1_Init(void);

#ifdef __cplusplus
}
#endif
