/*
 * Start-up of the STM32F103xB: the 59-word vector table at the start of
 * flash, the reset handler, and the handler of every device interrupt that
 * has none of its own.
 */
#include "platform_runtime.h"
#include "stm32f1xx_it.h"

extern "C" {

void Reset_Handler(void) {
  SystemInit();
  platform_runtime_start();  // data copied, the rest zeroed, then main
  platform_halt();           // main never returns
}

// No device interrupt but USART1 is enabled; any other lands here and stays.
void Default_Handler(void) { platform_halt(); }

}  // extern "C"

namespace {

constexpr IsrVector handler(IsrHandler h) { return IsrVector{.handler = h}; }
constexpr IsrVector kDefault = handler(Default_Handler);

}  // namespace

extern "C" {

// Words 0..15: stack, then the Cortex-M3 system exceptions; words 16..58:
// device interrupts IRQ 0 (WWDG) .. IRQ 42 (USBWakeUp).
extern const IsrVector __Vectors[59];
PLATFORM_VECTOR_TABLE const IsrVector __Vectors[59] = {
    CORTEX_M_SYSTEM_VECTORS,
    kDefault,                    // 0 WWDG
    kDefault,                    // 1 PVD
    kDefault,                    // 2 TAMPER
    kDefault,                    // 3 RTC
    kDefault,                    // 4 FLASH
    kDefault,                    // 5 RCC
    kDefault,                    // 6 EXTI0
    kDefault,                    // 7 EXTI1
    kDefault,                    // 8 EXTI2
    kDefault,                    // 9 EXTI3
    kDefault,                    // 10 EXTI4
    kDefault,                    // 11 DMA1 channel 1
    kDefault,                    // 12 DMA1 channel 2
    kDefault,                    // 13 DMA1 channel 3
    kDefault,                    // 14 DMA1 channel 4
    kDefault,                    // 15 DMA1 channel 5
    kDefault,                    // 16 DMA1 channel 6
    kDefault,                    // 17 DMA1 channel 7
    kDefault,                    // 18 ADC1_2
    kDefault,                    // 19 USB high priority / CAN TX
    kDefault,                    // 20 USB low priority / CAN RX0
    kDefault,                    // 21 CAN RX1
    kDefault,                    // 22 CAN SCE
    kDefault,                    // 23 EXTI9_5
    kDefault,                    // 24 TIM1 break
    kDefault,                    // 25 TIM1 update
    kDefault,                    // 26 TIM1 trigger and commutation
    kDefault,                    // 27 TIM1 capture compare
    kDefault,                    // 28 TIM2
    kDefault,                    // 29 TIM3
    kDefault,                    // 30 TIM4
    kDefault,                    // 31 I2C1 event
    kDefault,                    // 32 I2C1 error
    kDefault,                    // 33 I2C2 event
    kDefault,                    // 34 I2C2 error
    kDefault,                    // 35 SPI1
    kDefault,                    // 36 SPI2
    handler(USART1_IRQHandler),  // 37 USART1
    kDefault,                    // 38 USART2
    kDefault,                    // 39 USART3
    kDefault,                    // 40 EXTI15_10
    kDefault,                    // 41 RTC alarm
    kDefault,                    // 42 USB wake-up
};
static_assert(sizeof(__Vectors) / sizeof(__Vectors[0]) == 59, "16 system words and 43 device interrupts");

}  // extern "C"
