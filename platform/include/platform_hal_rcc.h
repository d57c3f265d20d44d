/*
 * The RCC part of the HAL that the STM32F1 and STM32F4 families share: which
 * oscillators and clocks a request acts on, the PLL states, the system clock
 * sources, the AHB and APB divider requests, the flash latencies, the bus
 * clock record and the clock queries. The divider values are RCC_CFGR field
 * values, so they take their positions from the family's device header. The
 * oscillator record and the PLL settings differ between the families and
 * stay in each family's HAL header.
 */
#pragma once

#include <stdint.h>

#include "platform_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RCC_OSCILLATORTYPE_NONE 0x00000000U
#define RCC_OSCILLATORTYPE_HSE 0x00000001U
#define RCC_OSCILLATORTYPE_HSI 0x00000002U
#define RCC_OSCILLATORTYPE_LSE 0x00000004U
#define RCC_OSCILLATORTYPE_LSI 0x00000008U

#define RCC_HSE_OFF 0x00000000U
#define RCC_HSE_ON RCC_CR_HSEON
#define RCC_HSI_OFF 0x00000000U
#define RCC_HSI_ON RCC_CR_HSION
#define RCC_HSICALIBRATION_DEFAULT 0x10U /* the middle of the 5-bit trim range */

#define RCC_PLL_NONE 0x00000000U /* leaves the PLL as it is */
#define RCC_PLL_OFF 0x00000001U
#define RCC_PLL_ON 0x00000002U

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
#define RCC_HCLK_DIV4 (0x5UL << RCC_CFGR_PPRE1_Pos)

#define FLASH_LATENCY_0 0x00000000U
#define FLASH_LATENCY_1 0x00000001U
#define FLASH_LATENCY_2 0x00000002U

#define HSE_STARTUP_TIMEOUT 100U /* ms */

typedef struct {
  uint32_t ClockType; /* RCC_CLOCKTYPE_x bits to act on */
  uint32_t SYSCLKSource;
  uint32_t AHBCLKDivider;
  uint32_t APB1CLKDivider;
  uint32_t APB2CLKDivider;
} RCC_ClkInitTypeDef;

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency);
uint32_t HAL_RCC_GetSysClockFreq(void);
uint32_t HAL_RCC_GetHCLKFreq(void);
uint32_t HAL_RCC_GetPCLK1Freq(void);
uint32_t HAL_RCC_GetPCLK2Freq(void);

#ifdef __cplusplus
}
#endif
