#include "tests/support/talvik_fixture.hpp"

#include "adc.h"
#include "gpio.h"
#include "spi.h"
#include "usart.h"

void TalvikTest::bring_up() {
  HAL_Init();
  SystemClock_Config();
  MX_GPIO_Init();
  MX_ADC1_Init();
  MX_USART1_UART_Init();
  MX_SPI2_Init();
}
