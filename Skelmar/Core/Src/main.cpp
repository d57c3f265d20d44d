/*
 * Flight-board start-up and idle: HAL, then the clock tree on the internal
 * 16 MHz oscillator with every bus at 16 MHz and no flash wait state, then
 * the port A clock, then an idle loop in which only the 1 ms tick interrupt
 * runs. The core keeps running (no sleep), so a debugger always finds it in
 * the loop.
 */
#include "main.h"

#include "gpio.h"

int main(void) {
  HAL_Init();  // its result is not looked at
  SystemClock_Config();
  MX_GPIO_Init();
  for (;;) {
    __NOP();
  }
}

extern "C" void SystemClock_Config(void) {
  RCC_OscInitTypeDef RCC_OscInitStruct = {};
  RCC_ClkInitTypeDef RCC_ClkInitStruct = {};

  // Scale 1 lets the core run at its full speed later; the regulator needs the PWR clock.
  __HAL_RCC_PWR_CLK_ENABLE();
  __HAL_PWR_VOLTAGESCALING_CONFIG(PWR_REGULATOR_VOLTAGE_SCALE1);

  // HSI on at the middle of its trim range; the PLL is left off, as after reset.
  RCC_OscInitStruct.OscillatorType = RCC_OSCILLATORTYPE_HSI;
  RCC_OscInitStruct.HSIState = RCC_HSI_ON;
  RCC_OscInitStruct.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
  RCC_OscInitStruct.PLL.PLLState = RCC_PLL_NONE;
  if (HAL_RCC_OscConfig(&RCC_OscInitStruct) != HAL_OK) {
    Error_Handler();
  }

  // SYSCLK, HCLK, PCLK1 and PCLK2 all 16 MHz from the HSI; 0 wait states suffice up to 30 MHz.
  RCC_ClkInitStruct.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
  RCC_ClkInitStruct.SYSCLKSource = RCC_SYSCLKSOURCE_HSI;
  RCC_ClkInitStruct.AHBCLKDivider = RCC_SYSCLK_DIV1;
  RCC_ClkInitStruct.APB1CLKDivider = RCC_HCLK_DIV1;
  RCC_ClkInitStruct.APB2CLKDivider = RCC_HCLK_DIV1;
  if (HAL_RCC_ClockConfig(&RCC_ClkInitStruct, FLASH_LATENCY_0) != HAL_OK) {
    Error_Handler();
  }
}

// Terminal error stop: interrupts masked, nothing else touched.
extern "C" void Error_Handler(void) {
  __disable_irq();
  platform_halt();
}
