/*
 * STM32F411xE as the flight-board firmware sees it: interrupt numbers, the
 * register blocks it and the platform touch (RCC, FLASH interface, PWR,
 * GPIO) with the reference manual's names and offsets, base addresses and
 * register bits. Register blocks are reached through PLATFORM_REG_BLOCK, so
 * the same names work on the chip and on the host.
 */
#pragma once

#include <stdint.h>

#include "platform_bus.h"
#include "stm32_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define __FPU_PRESENT 1U

/* Exception and interrupt numbers: the system exceptions negative; the
 * flight board names no device line. The last line is named all the same, so
 * that every line of the device, 0..85, is a value of the type. The start-up
 * file's vector table lists them all. */
typedef enum {
  CORTEX_M_SYSTEM_EXCEPTION_IRQNS,
  SPI5_IRQn = 85,
} IRQn_Type;

#define STM32F4_DEVICE_IRQ_LINES 86U /* 0..85, reserved ones included */

typedef struct {
  platform_reg32_t MODER;   /* 0x00 mode */
  platform_reg32_t OTYPER;  /* 0x04 output type */
  platform_reg32_t OSPEEDR; /* 0x08 output speed */
  platform_reg32_t PUPDR;   /* 0x0C pull-up/pull-down */
  platform_reg32_t IDR;     /* 0x10 input data */
  platform_reg32_t ODR;     /* 0x14 output data */
  platform_reg32_t BSRR;    /* 0x18 bit set/reset */
  platform_reg32_t LCKR;    /* 0x1C configuration lock */
  platform_reg32_t AFR[2];  /* 0x20 alternate functions */
} GPIO_TypeDef;

typedef struct {
  platform_reg32_t CR;       /* 0x00 clock control */
  platform_reg32_t PLLCFGR;  /* 0x04 PLL configuration */
  platform_reg32_t CFGR;     /* 0x08 clock configuration */
  platform_reg32_t CIR;      /* 0x0C clock interrupt */
  platform_reg32_t AHB1RSTR; /* 0x10 */
  platform_reg32_t AHB2RSTR; /* 0x14 */
  uint32_t RESERVED0[2];
  platform_reg32_t APB1RSTR; /* 0x20 */
  platform_reg32_t APB2RSTR; /* 0x24 */
  uint32_t RESERVED1[2];
  platform_reg32_t AHB1ENR; /* 0x30 AHB1 clock enables */
  platform_reg32_t AHB2ENR; /* 0x34 */
  uint32_t RESERVED2[2];
  platform_reg32_t APB1ENR; /* 0x40 APB1 clock enables */
  platform_reg32_t APB2ENR; /* 0x44 APB2 clock enables */
  uint32_t RESERVED3[2];
  platform_reg32_t AHB1LPENR; /* 0x50 */
  platform_reg32_t AHB2LPENR; /* 0x54 */
  uint32_t RESERVED4[2];
  platform_reg32_t APB1LPENR; /* 0x60 */
  platform_reg32_t APB2LPENR; /* 0x64 */
  uint32_t RESERVED5[2];
  platform_reg32_t BDCR; /* 0x70 backup domain control */
  platform_reg32_t CSR;  /* 0x74 control/status */
  uint32_t RESERVED6[2];
  platform_reg32_t SSCGR;      /* 0x80 spread spectrum */
  platform_reg32_t PLLI2SCFGR; /* 0x84 */
  uint32_t RESERVED7;
  platform_reg32_t DCKCFGR; /* 0x8C dedicated clocks */
} RCC_TypeDef;

typedef struct {
  platform_reg32_t ACR;     /* 0x00 access control: latency, prefetch, caches */
  platform_reg32_t KEYR;    /* 0x04 */
  platform_reg32_t OPTKEYR; /* 0x08 */
  platform_reg32_t SR;      /* 0x0C */
  platform_reg32_t CR;      /* 0x10 */
  platform_reg32_t OPTCR;   /* 0x14 */
} FLASH_TypeDef;

typedef struct {
  platform_reg32_t CR;  /* 0x00 power control: regulator voltage scaling */
  platform_reg32_t CSR; /* 0x04 */
} PWR_TypeDef;

/* Memory map (the flash, SRAM, APB and PWR bases in stm32_common.h) */
#define SRAM1_BASE SRAM_BASE
#define AHB1PERIPH_BASE (PERIPH_BASE + 0x00020000UL)

#define SYSCFG_BASE (APB2PERIPH_BASE + 0x3800UL)
#define GPIOA_BASE (AHB1PERIPH_BASE + 0x0000UL)
#define GPIOB_BASE (AHB1PERIPH_BASE + 0x0400UL)
#define GPIOC_BASE (AHB1PERIPH_BASE + 0x0800UL)
#define GPIOD_BASE (AHB1PERIPH_BASE + 0x0C00UL)
#define GPIOE_BASE (AHB1PERIPH_BASE + 0x1000UL)
#define GPIOH_BASE (AHB1PERIPH_BASE + 0x1C00UL)
#define RCC_BASE (AHB1PERIPH_BASE + 0x3800UL)
#define FLASH_R_BASE (AHB1PERIPH_BASE + 0x3C00UL)

/* PWR, GPIOA..GPIOE, RCC and FLASH: stm32_common.h */
#define GPIOH PLATFORM_REG_BLOCK(GPIO_TypeDef, GPIOH_BASE)

/* RCC_PLLCFGR */
#define RCC_PLLCFGR_PLLM_Pos 0U
#define RCC_PLLCFGR_PLLM_Msk (0x3FUL << RCC_PLLCFGR_PLLM_Pos)
#define RCC_PLLCFGR_PLLN_Pos 6U
#define RCC_PLLCFGR_PLLN_Msk (0x1FFUL << RCC_PLLCFGR_PLLN_Pos)
#define RCC_PLLCFGR_PLLP_Pos 16U
#define RCC_PLLCFGR_PLLP_Msk (3UL << RCC_PLLCFGR_PLLP_Pos)
#define RCC_PLLCFGR_PLLSRC (1UL << 22)
#define RCC_PLLCFGR_PLLQ_Pos 24U
#define RCC_PLLCFGR_PLLQ_Msk (0xFUL << RCC_PLLCFGR_PLLQ_Pos)

/* RCC_CFGR (RCC_CR, SW, SWS and HPRE: stm32_common.h) */
#define RCC_CFGR_PPRE1_Pos 10U
#define RCC_CFGR_PPRE1_Msk (7UL << RCC_CFGR_PPRE1_Pos)
#define RCC_CFGR_PPRE2_Pos 13U
#define RCC_CFGR_PPRE2_Msk (7UL << RCC_CFGR_PPRE2_Pos)

/* Clock enables */
#define RCC_AHB1ENR_GPIOAEN (1UL << 0)
#define RCC_AHB1ENR_GPIOBEN (1UL << 1)
#define RCC_AHB1ENR_GPIOCEN (1UL << 2)
#define RCC_AHB1ENR_GPIODEN (1UL << 3)
#define RCC_AHB1ENR_GPIOEEN (1UL << 4)
#define RCC_AHB1ENR_GPIOHEN (1UL << 7)
#define RCC_AHB1ENR_CRCEN (1UL << 12)
#define RCC_AHB1ENR_DMA1EN (1UL << 21)
#define RCC_AHB1ENR_DMA2EN (1UL << 22)
#define RCC_APB1ENR_PWREN (1UL << 28)
#define RCC_APB2ENR_SYSCFGEN (1UL << 14)

/* FLASH_ACR */
#define FLASH_ACR_LATENCY_Msk (0xFUL << FLASH_ACR_LATENCY_Pos)
#define FLASH_ACR_PRFTEN (1UL << 8)
#define FLASH_ACR_ICEN (1UL << 9)
#define FLASH_ACR_DCEN (1UL << 10)
#define FLASH_ACR_ICRST (1UL << 11)
#define FLASH_ACR_DCRST (1UL << 12)

/* PWR_CR: regulator voltage scaling, 01 scale 3, 10 scale 2, 11 scale 1 */
#define PWR_CR_VOS_Pos 14U
#define PWR_CR_VOS_Msk (3UL << PWR_CR_VOS_Pos)
#define PWR_CR_VOS PWR_CR_VOS_Msk

/* SCB_CPACR: full access to the coprocessors CP10 and CP11, the FPU */
#define SCB_CPACR_CP10_CP11_FULL (0xFUL << 20)

#ifdef __cplusplus
}
#endif
