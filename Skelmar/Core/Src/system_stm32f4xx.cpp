/*
 * System module of the flight board: the clock globals the HAL computes with,
 * and SystemInit, which the reset handler calls first. It grants full access
 * to the coprocessors CP10 and CP11 — the single-precision FPU — before any
 * floating-point instruction can run, and does nothing else.
 */
#include "main.h"

extern "C" {

uint32_t SystemCoreClock = 16000000U;
const uint8_t AHBPrescTable[16U] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
const uint8_t APBPrescTable[8U] = {0, 0, 0, 0, 1, 2, 3, 4};

void SystemInit(void) { SCB->CPACR = SCB->CPACR | SCB_CPACR_CP10_CP11_FULL; }

}  // extern "C"
