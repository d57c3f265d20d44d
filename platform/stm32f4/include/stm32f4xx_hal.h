/*
 * The STM32F4 HAL as the flight-board firmware uses it: the tick, the
 * oscillator and bus clock records with their constants, the clock enables
 * and the regulator voltage scaling, NVIC. The operations are provided by a
 * backend chosen at link time: register-level code on the chip, a simulated
 * board on the host.
 */
#pragma once

#include "platform_registers.h"
#include "stm32f4xx.h"
#include "stm32f4xx_hal_def.h"
#include "platform_hal_rcc.h"
#include "platform_hal_tick.h" /* tick and NVIC, after the device header */

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- RCC -- */

/* The constants and records both families share: platform_hal_rcc.h. */
#define RCC_PLLSOURCE_HSI 0x00000000U
#define RCC_PLLSOURCE_HSE RCC_PLLCFGR_PLLSRC

#define FLASH_LATENCY_3 0x00000003U

#define HSI_VALUE 16000000U
#define HSE_VALUE 25000000U /* what the HAL would compute with; this board fits no crystal */

typedef struct {
  uint32_t PLLState; /* RCC_PLL_NONE leaves the PLL as it is */
  uint32_t PLLSource;
  uint32_t PLLM;
  uint32_t PLLN;
  uint32_t PLLP;
  uint32_t PLLQ;
} RCC_PLLInitTypeDef;

typedef struct {
  uint32_t OscillatorType; /* RCC_OSCILLATORTYPE_x bits to act on */
  uint32_t HSEState;
  uint32_t LSEState;
  uint32_t HSIState;
  uint32_t HSICalibrationValue;
  uint32_t LSIState;
  RCC_PLLInitTypeDef PLL;
} RCC_OscInitTypeDef;

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct);

/* Peripheral clock enables, each followed by a read-back (platform_registers.h). */
#define __HAL_RCC_GPIOA_CLK_ENABLE() platform_rcc_enable(&RCC->AHB1ENR, RCC_AHB1ENR_GPIOAEN)
#define __HAL_RCC_PWR_CLK_ENABLE() platform_rcc_enable(&RCC->APB1ENR, RCC_APB1ENR_PWREN)
#define __HAL_RCC_SYSCFG_CLK_ENABLE() platform_rcc_enable(&RCC->APB2ENR, RCC_APB2ENR_SYSCFGEN)

/* ---------------------------------------------------------------- PWR -- */

#define PWR_REGULATOR_VOLTAGE_SCALE1 PWR_CR_VOS_Msk          /* VOS = 11 */
#define PWR_REGULATOR_VOLTAGE_SCALE2 (2UL << PWR_CR_VOS_Pos) /* VOS = 10 */
#define PWR_REGULATOR_VOLTAGE_SCALE3 (1UL << PWR_CR_VOS_Pos) /* VOS = 01 */

/* Regulator voltage scale, with a read-back. */
#define __HAL_PWR_VOLTAGESCALING_CONFIG(scale) platform_field_update(&PWR->CR, PWR_CR_VOS_Msk, (scale))

#ifdef __cplusplus
}
#endif
