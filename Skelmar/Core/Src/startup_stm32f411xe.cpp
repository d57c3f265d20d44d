/*
 * Start-up of the STM32F411xE: the 102-word vector table at the start of
 * flash, the reset handler, and the handler of every device interrupt line.
 * No device interrupt is enabled on this board; any that fired would stop in
 * Default_Handler.
 */
#include "platform_runtime.h"
#include "stm32f4xx_it.h"

extern "C" {

void Reset_Handler(void) {
  SystemInit();              // FPU access first: the run-time start-up may already use it
  platform_runtime_start();  // data copied, the rest zeroed, then main
  platform_halt();           // main never returns
}

void Default_Handler(void) { platform_halt(); }

}  // extern "C"

namespace {

// Every line the device has goes to Default_Handler; the others hold 0.
constexpr IsrVector kDefault{.handler = Default_Handler};
constexpr IsrVector kReserved{.handler = nullptr};

}  // namespace

extern "C" {

// Words 0..15: stack, then the Cortex-M4 system exceptions; words 16..101:
// device interrupt lines 0..85, 0 where the device has no line.
extern const IsrVector __Vectors[102];
PLATFORM_VECTOR_TABLE const IsrVector __Vectors[102] = {
    CORTEX_M_SYSTEM_VECTORS,
    kDefault,   // 0 WWDG
    kDefault,   // 1 PVD
    kDefault,   // 2 TAMP_STAMP
    kDefault,   // 3 RTC_WKUP
    kDefault,   // 4 FLASH
    kDefault,   // 5 RCC
    kDefault,   // 6 EXTI0
    kDefault,   // 7 EXTI1
    kDefault,   // 8 EXTI2
    kDefault,   // 9 EXTI3
    kDefault,   // 10 EXTI4
    kDefault,   // 11 DMA1_Stream0
    kDefault,   // 12 DMA1_Stream1
    kDefault,   // 13 DMA1_Stream2
    kDefault,   // 14 DMA1_Stream3
    kDefault,   // 15 DMA1_Stream4
    kDefault,   // 16 DMA1_Stream5
    kDefault,   // 17 DMA1_Stream6
    kDefault,   // 18 ADC
    kReserved,  // 19 reserved
    kReserved,  // 20 reserved
    kReserved,  // 21 reserved
    kReserved,  // 22 reserved
    kDefault,   // 23 EXTI9_5
    kDefault,   // 24 TIM1_BRK_TIM9
    kDefault,   // 25 TIM1_UP_TIM10
    kDefault,   // 26 TIM1_TRG_COM_TIM11
    kDefault,   // 27 TIM1_CC
    kDefault,   // 28 TIM2
    kDefault,   // 29 TIM3
    kDefault,   // 30 TIM4
    kDefault,   // 31 I2C1_EV
    kDefault,   // 32 I2C1_ER
    kDefault,   // 33 I2C2_EV
    kDefault,   // 34 I2C2_ER
    kDefault,   // 35 SPI1
    kDefault,   // 36 SPI2
    kDefault,   // 37 USART1
    kDefault,   // 38 USART2
    kReserved,  // 39 reserved
    kDefault,   // 40 EXTI15_10
    kDefault,   // 41 RTC_Alarm
    kDefault,   // 42 OTG_FS_WKUP
    kReserved,  // 43 reserved
    kReserved,  // 44 reserved
    kReserved,  // 45 reserved
    kReserved,  // 46 reserved
    kDefault,   // 47 DMA1_Stream7
    kReserved,  // 48 reserved
    kDefault,   // 49 SDIO
    kDefault,   // 50 TIM5
    kDefault,   // 51 SPI3
    kReserved,  // 52 reserved
    kReserved,  // 53 reserved
    kReserved,  // 54 reserved
    kReserved,  // 55 reserved
    kDefault,   // 56 DMA2_Stream0
    kDefault,   // 57 DMA2_Stream1
    kDefault,   // 58 DMA2_Stream2
    kDefault,   // 59 DMA2_Stream3
    kDefault,   // 60 DMA2_Stream4
    kReserved,  // 61 reserved
    kReserved,  // 62 reserved
    kReserved,  // 63 reserved
    kReserved,  // 64 reserved
    kReserved,  // 65 reserved
    kReserved,  // 66 reserved
    kDefault,   // 67 OTG_FS
    kDefault,   // 68 DMA2_Stream5
    kDefault,   // 69 DMA2_Stream6
    kDefault,   // 70 DMA2_Stream7
    kDefault,   // 71 USART6
    kDefault,   // 72 I2C3_EV
    kDefault,   // 73 I2C3_ER
    kReserved,  // 74 reserved
    kReserved,  // 75 reserved
    kReserved,  // 76 reserved
    kReserved,  // 77 reserved
    kReserved,  // 78 reserved
    kReserved,  // 79 reserved
    kReserved,  // 80 reserved
    kDefault,   // 81 FPU
    kReserved,  // 82 reserved
    kReserved,  // 83 reserved
    kDefault,   // 84 SPI4
    kDefault,   // 85 SPI5
};
static_assert(sizeof(__Vectors) / sizeof(__Vectors[0]) == 102, "16 system words and 86 device lines");

}  // extern "C"
