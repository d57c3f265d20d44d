// Placeholder: the joystick acquisition is being written.
#include "Gimbrel.h"

extern "C" {
SqQuecu Gimbrel_ADC_Value_0;
SqQuecu Gimbrel_ADC_Value_1;
SqQuecu* P[2] = {&Gimbrel_ADC_Value_0, &Gimbrel_ADC_Value_1};
float Gimbrel_Value[2];
void GimbrelInit(void) {}
void Gimbrel_ADC_GetValue(void) {}
void Gimbrel_GetValue(void) {}
}
