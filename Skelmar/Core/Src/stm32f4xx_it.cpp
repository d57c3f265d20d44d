/*
 * Exception handlers of the flight board. Faults stop in an endless loop for
 * a debugger to find, with the interrupt mask as it was; SysTick advances the
 * HAL tick every 1 ms.
 */
#include "stm32f4xx_it.h"

#include "main.h"

extern "C" {

void NMI_Handler(void) { platform_halt(); }
void HardFault_Handler(void) { platform_halt(); }
void MemManage_Handler(void) { platform_halt(); }
void BusFault_Handler(void) { platform_halt(); }
void UsageFault_Handler(void) { platform_halt(); }

void SVC_Handler(void) {}
void DebugMon_Handler(void) {}
void PendSV_Handler(void) {}

void SysTick_Handler(void) { HAL_IncTick(); }

}  // extern "C"
