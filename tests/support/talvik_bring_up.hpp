// The transmitter's bring-up as main does it before it creates the display
// driver: HAL_Init, the clock tree at 72 MHz, then the pins, the stick's
// ADC, the USART and the panel's SPI. For the programs that call into the
// firmware directly on the simulated board instead of running main: the
// driver's tests and fuzzer and the showcase.
#pragma once

#include "adc.h"
#include "gpio.h"
#include "main.h"
#include "spi.h"
#include "usart.h"

inline void talvik_bring_up() {
  HAL_Init();
  SystemClock_Config();
  MX_GPIO_Init();
  MX_ADC1_Init();
  MX_USART1_UART_Init();
  MX_SPI2_Init();
}
