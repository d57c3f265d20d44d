/*
 * System module: the clock globals the HAL computes with, and SystemInit,
 * which the reset handler calls before the run-time start-up. On this board
 * it does nothing: the vector table stays at the start of flash and the core
 * runs from the 8 MHz HSI until SystemClock_Config.
 *
 * SystemCoreClock starts at 16 MHz although the core runs at 8 MHz, so the
 * tick that HAL_Init starts lasts 2 ms until the clock configuration
 * recomputes it for 72 MHz.
 */
#include "main.h"

extern "C" {

uint32_t SystemCoreClock = 16000000U;
const uint8_t AHBPrescTable[16U] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
const uint8_t APBPrescTable[8U] = {0, 0, 0, 0, 1, 2, 3, 4};

void SystemInit(void) {}

}  // extern "C"
