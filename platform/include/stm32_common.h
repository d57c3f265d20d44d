/*
 * What the STM32F103xB and the STM32F411xE have in common, as both reference
 * manuals give it: the Cortex-M system exception numbers that open every
 * IRQn_Type, the flash, SRAM and APB base addresses, the register blocks
 * both families have (each at its family's base address), the RCC_CR layout
 * and the clock-switch and AHB prescaler fields of RCC_CFGR. Included by each
 * family's device header, which adds the rest.
 */
#pragma once

#include "platform_bus.h"

/* The system exceptions as IRQn_Type values: negative, since they have no
 * NVIC line (the exception number minus 16). Reserved numbers are absent. */
#define CORTEX_M_SYSTEM_EXCEPTION_IRQNS                                                              \
  NonMaskableInt_IRQn = -14, HardFault_IRQn = -13, MemoryManagement_IRQn = -12, BusFault_IRQn = -11, \
  UsageFault_IRQn = -10, SVCall_IRQn = -5, DebugMonitor_IRQn = -4, PendSV_IRQn = -2, SysTick_IRQn = -1

/* Memory map */
#define FLASH_BASE 0x08000000UL
#define SRAM_BASE 0x20000000UL
#define PERIPH_BASE 0x40000000UL
#define APB1PERIPH_BASE PERIPH_BASE
#define APB2PERIPH_BASE (PERIPH_BASE + 0x00010000UL)

#define PWR PLATFORM_REG_BLOCK(PWR_TypeDef, PWR_BASE)
#define GPIOA PLATFORM_REG_BLOCK(GPIO_TypeDef, GPIOA_BASE)
#define GPIOB PLATFORM_REG_BLOCK(GPIO_TypeDef, GPIOB_BASE)
#define GPIOC PLATFORM_REG_BLOCK(GPIO_TypeDef, GPIOC_BASE)
#define GPIOD PLATFORM_REG_BLOCK(GPIO_TypeDef, GPIOD_BASE)
#define GPIOE PLATFORM_REG_BLOCK(GPIO_TypeDef, GPIOE_BASE)
#define RCC PLATFORM_REG_BLOCK(RCC_TypeDef, RCC_BASE)
#define FLASH PLATFORM_REG_BLOCK(FLASH_TypeDef, FLASH_R_BASE)

/* PWR: control and control/status, at APB1 + 0x7000 on both families */
#define PWR_BASE (APB1PERIPH_BASE + 0x7000UL)

/* RCC_CR */
#define RCC_CR_HSION (1UL << 0)
#define RCC_CR_HSIRDY (1UL << 1)
#define RCC_CR_HSITRIM_Pos 3U
#define RCC_CR_HSITRIM_Msk (0x1FUL << RCC_CR_HSITRIM_Pos)
#define RCC_CR_HSEON (1UL << 16)
#define RCC_CR_HSERDY (1UL << 17)
#define RCC_CR_HSEBYP (1UL << 18)
#define RCC_CR_CSSON (1UL << 19)
#define RCC_CR_PLLON (1UL << 24)
#define RCC_CR_PLLRDY (1UL << 25)

/* RCC_CFGR: system clock switch and its status, AHB prescaler */
#define RCC_CFGR_SW_Pos 0U
#define RCC_CFGR_SW_Msk (3UL << RCC_CFGR_SW_Pos)
#define RCC_CFGR_SWS_Pos 2U
#define RCC_CFGR_SWS_Msk (3UL << RCC_CFGR_SWS_Pos)
#define RCC_CFGR_HPRE_Pos 4U
#define RCC_CFGR_HPRE_Msk (0xFUL << RCC_CFGR_HPRE_Pos)

/* FLASH_ACR: the wait states start at bit 0; the field's width is the family's */
#define FLASH_ACR_LATENCY_Pos 0U
