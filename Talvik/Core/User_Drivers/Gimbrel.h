/*
 * Joystick acquisition: one reading of both stick axes per main-loop pass
 * through ADC1 (rank 1 channel 9 = axis 0 on PB1, rank 2 channel 8 = axis 1
 * on PB0), a 20-reading moving average per axis, and the scaled values
 * -100 .. +100 (axis 0) and -200 .. +200 (axis 1) in Gimbrel_Value.
 * Main loop only; relies on hadc1 being configured by the bring-up.
 */
#pragma once

#include "queue.h"

#ifdef __cplusplus
extern "C" {
#endif

extern SqQuecu Gimbrel_ADC_Value_0; /* raw readings of axis 0 */
extern SqQuecu Gimbrel_ADC_Value_1; /* raw readings of axis 1 */
extern SqQuecu* P[2];               /* the axis queues by axis index */
extern float Gimbrel_Value[2];      /* mean, then scaled value, per axis */

void GimbrelInit(void);
void Gimbrel_ADC_GetValue(void);
void Gimbrel_GetValue(void);

#ifdef __cplusplus
}
#endif
