/*
 * Exception and interrupt handlers. Faults stop in an endless loop for a
 * debugger to find; SysTick advances the HAL tick every 1 ms; USART1 hands
 * its (never raised) interrupt to the HAL.
 */
#include "stm32f1xx_it.h"

#include "main.h"
#include "usart.h"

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

void USART1_IRQHandler(void) { HAL_UART_IRQHandler(&huart1); }

}  // extern "C"
