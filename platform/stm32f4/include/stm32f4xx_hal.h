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
#include "platform_hal_tick.h" /* tick and NVIC, after the device header */

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- RCC -- */

#define RCC_OSCILLATORTYPE_NONE 0x00000000U
#define RCC_OSCILLATORTYPE_HSE 0x00000001U
#define RCC_OSCILLATORTYPE_HSI 0x00000002U
#define RCC_OSCILLATORTYPE_LSE 0x00000004U
#define RCC_OSCILLATORTYPE_LSI 0x00000008U

#define RCC_HSE_OFF 0x00000000U
#define RCC_HSE_ON RCC_CR_HSEON
#define RCC_HSI_OFF 0x00000000U
#define RCC_HSI_ON 0x00000001U
#define RCC_HSICALIBRATION_DEFAULT 0x10U /* the middle of the 5-bit trim range */

#define RCC_PLL_NONE 0x00000000U
#define RCC_PLL_OFF 0x00000001U
#define RCC_PLL_ON 0x00000002U
#define RCC_PLLSOURCE_HSI 0x00000000U
#define RCC_PLLSOURCE_HSE RCC_PLLCFGR_PLLSRC

#define RCC_CLOCKTYPE_SYSCLK 0x00000001U
#define RCC_CLOCKTYPE_HCLK 0x00000002U
#define RCC_CLOCKTYPE_PCLK1 0x00000004U
#define RCC_CLOCKTYPE_PCLK2 0x00000008U

#define RCC_SYSCLKSOURCE_HSI 0x00000000U
#define RCC_SYSCLKSOURCE_HSE 0x00000001U
#define RCC_SYSCLKSOURCE_PLLCLK 0x00000002U

#define RCC_SYSCLK_DIV1 (0x0UL << RCC_CFGR_HPRE_Pos)
#define RCC_SYSCLK_DIV2 (0x8UL << RCC_CFGR_HPRE_Pos)
#define RCC_HCLK_DIV1 (0x0UL << RCC_CFGR_PPRE1_Pos)
#define RCC_HCLK_DIV2 (0x4UL << RCC_CFGR_PPRE1_Pos)

#define FLASH_LATENCY_0 0x00000000U
#define FLASH_LATENCY_1 0x00000001U
#define FLASH_LATENCY_2 0x00000002U
#define FLASH_LATENCY_3 0x00000003U

#define HSI_VALUE 16000000U
#define HSE_VALUE 25000000U      /* what the HAL would compute with; this board fits no crystal */
#define HSE_STARTUP_TIMEOUT 100U /* ms */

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

typedef struct {
  uint32_t ClockType; /* RCC_CLOCKTYPE_x bits to act on */
  uint32_t SYSCLKSource;
  uint32_t AHBCLKDivider;
  uint32_t APB1CLKDivider;
  uint32_t APB2CLKDivider;
} RCC_ClkInitTypeDef;

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct);
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency);
uint32_t HAL_RCC_GetSysClockFreq(void);
uint32_t HAL_RCC_GetHCLKFreq(void);
uint32_t HAL_RCC_GetPCLK1Freq(void);
uint32_t HAL_RCC_GetPCLK2Freq(void);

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
