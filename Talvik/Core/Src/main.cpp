/*
 * Transmitter start-up and main loop: HAL and clock tree, the bring-up of
 * GPIO, ADC1, USART1 and SPI2, then the display driver and the joystick, and
 * the endless loop that samples the stick and shows its values on the panel.
 *
 * Clock tree: 8 MHz crystal x 9 in the PLL = 72 MHz SYSCLK and HCLK,
 * APB1 36 MHz (SPI2 at /2 = 18 MHz), APB2 72 MHz, ADC 72 / 6 = 12 MHz.
 */
#include "main.h"

#include "Gimbrel.h"
#include "Lumbrix.h"
#include "adc.h"
#include "gpio.h"
#include "spi.h"
#include "usart.h"

namespace {

// What ShowNum shows of a stick value: its magnitude, truncated toward zero.
// Done explicitly, since converting a negative float to an unsigned integer
// is undefined; NaN shows as 0 and anything beyond 32 bits as the largest.
uint32_t shown_magnitude(float value) {
  const float magnitude = value < 0.0f ? -value : value;
  if (!(magnitude >= 1.0f)) return 0U;
  if (magnitude >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(magnitude);
}

constexpr float kHeadlineValue = -12.5f;

}  // namespace

int main(void) {
  HAL_Init();  // its result is not looked at: nothing could be done without a tick anyway
  SystemClock_Config();
  MX_GPIO_Init();
  MX_ADC1_Init();
  MX_USART1_UART_Init();
  MX_SPI2_Init();

  ABS_OLED_Drive OLED = Create_OLED();
  GimbrelInit();

  // One pass per stick sample, without delay: two conversions, four
  // drawings into the frame buffer, one full refresh.
  for (;;) {
    Gimbrel_GetValue();
    OLED.ShowNum(0, 32, shown_magnitude(Gimbrel_Value[0]), 4, 8, 1);
    OLED.ShowNum(0, 40, shown_magnitude(Gimbrel_Value[1]), 4, 8, 1);
    OLED.Showdecimal(0, 0, kHeadlineValue, 3, 1, 16, 1);
    OLED.Showdecimal(0, 16, Gimbrel_Value[1], 3, 1, 16, 1);
    OLED.Refresh();
  }
}

extern "C" void SystemClock_Config(void) {
  RCC_OscInitTypeDef RCC_OscInitStruct = {};
  RCC_ClkInitTypeDef RCC_ClkInitStruct = {};
  RCC_PeriphCLKInitTypeDef PeriphClkInit = {};

  // HSE on, PLL from HSE x 9. HSIState is filled but not acted on: only HSE is named.
  RCC_OscInitStruct.OscillatorType = RCC_OSCILLATORTYPE_HSE;
  RCC_OscInitStruct.HSEState = RCC_HSE_ON;
  RCC_OscInitStruct.HSEPredivValue = RCC_HSE_PREDIV_DIV1;
  RCC_OscInitStruct.HSIState = RCC_HSI_ON;
  RCC_OscInitStruct.PLL.PLLState = RCC_PLL_ON;
  RCC_OscInitStruct.PLL.PLLSource = RCC_PLLSOURCE_HSE;
  RCC_OscInitStruct.PLL.PLLMUL = RCC_PLL_MUL9;
  if (HAL_RCC_OscConfig(&RCC_OscInitStruct) != HAL_OK) {
    Error_Handler();
  }

  // SYSCLK from the PLL; APB1 may not exceed 36 MHz, hence /2. Two flash
  // wait states for 48..72 MHz.
  RCC_ClkInitStruct.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
  RCC_ClkInitStruct.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
  RCC_ClkInitStruct.AHBCLKDivider = RCC_SYSCLK_DIV1;
  RCC_ClkInitStruct.APB1CLKDivider = RCC_HCLK_DIV2;
  RCC_ClkInitStruct.APB2CLKDivider = RCC_HCLK_DIV1;
  if (HAL_RCC_ClockConfig(&RCC_ClkInitStruct, FLASH_LATENCY_2) != HAL_OK) {
    Error_Handler();
  }

  // The ADC clock may not exceed 14 MHz: 72 MHz / 6 = 12 MHz.
  PeriphClkInit.PeriphClockSelection = RCC_PERIPHCLK_ADC;
  PeriphClkInit.AdcClockSelection = RCC_ADCPCLK2_DIV6;
  if (HAL_RCCEx_PeriphCLKConfig(&PeriphClkInit) != HAL_OK) {
    Error_Handler();
  }
}

// Terminal error stop: interrupts masked, nothing else touched.
extern "C" void Error_Handler(void) {
  __disable_irq();
  platform_halt();
}
