/*
 * STM32F103xB (medium-density performance line) as the firmware sees it:
 * interrupt numbers, peripheral register blocks with the reference manual's
 * register names and offsets, base addresses, and the register bits that
 * the firmware and the platform use. Register blocks are reached through
 * PLATFORM_REG_BLOCK, so the same names work on the chip and on the host.
 */
#pragma once

#include <stdint.h>

#include "platform_bus.h"
#include "stm32_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Exception and interrupt numbers: the system exceptions negative, then the
 * device lines that the firmware and the platform name, and the last line, so
 * that every line of the device, 0..42, is a value of the type. The start-up
 * file's vector table lists them all. */
typedef enum {
  CORTEX_M_SYSTEM_EXCEPTION_IRQNS,
  USART1_IRQn = 37,
  USBWakeUp_IRQn = 42,
} IRQn_Type;

#define STM32F1_DEVICE_IRQ_COUNT 43U

typedef struct {
  platform_reg32_t CRL;  /* 0x00 configuration, pins 0..7 */
  platform_reg32_t CRH;  /* 0x04 configuration, pins 8..15 */
  platform_reg32_t IDR;  /* 0x08 input data */
  platform_reg32_t ODR;  /* 0x0C output data */
  platform_reg32_t BSRR; /* 0x10 bit set/reset */
  platform_reg32_t BRR;  /* 0x14 bit reset */
  platform_reg32_t LCKR; /* 0x18 configuration lock */
} GPIO_TypeDef;

typedef struct {
  platform_reg32_t EVCR;       /* 0x00 event control */
  platform_reg32_t MAPR;       /* 0x04 remap and debug I/O configuration */
  platform_reg32_t EXTICR[4U]; /* 0x08 external interrupt configuration */
  uint32_t RESERVED0;
  platform_reg32_t MAPR2; /* 0x1C */
} AFIO_TypeDef;

typedef struct {
  platform_reg32_t CR;       /* 0x00 clock control */
  platform_reg32_t CFGR;     /* 0x04 clock configuration */
  platform_reg32_t CIR;      /* 0x08 clock interrupt */
  platform_reg32_t APB2RSTR; /* 0x0C */
  platform_reg32_t APB1RSTR; /* 0x10 */
  platform_reg32_t AHBENR;   /* 0x14 */
  platform_reg32_t APB2ENR;  /* 0x18 */
  platform_reg32_t APB1ENR;  /* 0x1C */
  platform_reg32_t BDCR;     /* 0x20 backup domain control */
  platform_reg32_t CSR;      /* 0x24 control/status */
} RCC_TypeDef;

typedef struct {
  platform_reg32_t ACR;     /* 0x00 access control */
  platform_reg32_t KEYR;    /* 0x04 */
  platform_reg32_t OPTKEYR; /* 0x08 */
  platform_reg32_t SR;      /* 0x0C */
  platform_reg32_t CR;      /* 0x10 */
  platform_reg32_t AR;      /* 0x14 */
  uint32_t RESERVED;
  platform_reg32_t OBR;  /* 0x1C */
  platform_reg32_t WRPR; /* 0x20 */
} FLASH_TypeDef;

typedef struct {
  platform_reg32_t CR;  /* 0x00 */
  platform_reg32_t CSR; /* 0x04 */
} PWR_TypeDef;

typedef struct {
  platform_reg32_t SR;    /* 0x00 status */
  platform_reg32_t CR1;   /* 0x04 control 1 */
  platform_reg32_t CR2;   /* 0x08 control 2 */
  platform_reg32_t SMPR1; /* 0x0C sample time, channels 10..17 */
  platform_reg32_t SMPR2; /* 0x10 sample time, channels 0..9 */
  platform_reg32_t JOFR1; /* 0x14 */
  platform_reg32_t JOFR2; /* 0x18 */
  platform_reg32_t JOFR3; /* 0x1C */
  platform_reg32_t JOFR4; /* 0x20 */
  platform_reg32_t HTR;   /* 0x24 */
  platform_reg32_t LTR;   /* 0x28 */
  platform_reg32_t SQR1;  /* 0x2C regular sequence: length, ranks 13..16 */
  platform_reg32_t SQR2;  /* 0x30 ranks 7..12 */
  platform_reg32_t SQR3;  /* 0x34 ranks 1..6 */
  platform_reg32_t JSQR;  /* 0x38 */
  platform_reg32_t JDR1;  /* 0x3C */
  platform_reg32_t JDR2;  /* 0x40 */
  platform_reg32_t JDR3;  /* 0x44 */
  platform_reg32_t JDR4;  /* 0x48 */
  platform_reg32_t DR;    /* 0x4C regular data */
} ADC_TypeDef;

typedef struct {
  platform_reg32_t CR1;     /* 0x00 */
  platform_reg32_t CR2;     /* 0x04 */
  platform_reg32_t SR;      /* 0x08 */
  platform_reg32_t DR;      /* 0x0C */
  platform_reg32_t CRCPR;   /* 0x10 */
  platform_reg32_t RXCRCR;  /* 0x14 */
  platform_reg32_t TXCRCR;  /* 0x18 */
  platform_reg32_t I2SCFGR; /* 0x1C */
  platform_reg32_t I2SPR;   /* 0x20 */
} SPI_TypeDef;

typedef struct {
  platform_reg32_t SR;   /* 0x00 */
  platform_reg32_t DR;   /* 0x04 */
  platform_reg32_t BRR;  /* 0x08 baud rate */
  platform_reg32_t CR1;  /* 0x0C */
  platform_reg32_t CR2;  /* 0x10 */
  platform_reg32_t CR3;  /* 0x14 */
  platform_reg32_t GTPR; /* 0x18 */
} USART_TypeDef;

/* Memory map (the flash, SRAM, APB and PWR bases in stm32_common.h) */
#define AHBPERIPH_BASE (PERIPH_BASE + 0x00020000UL)

#define SPI2_BASE (APB1PERIPH_BASE + 0x3800UL)
#define AFIO_BASE (APB2PERIPH_BASE + 0x0000UL)
#define GPIOA_BASE (APB2PERIPH_BASE + 0x0800UL)
#define GPIOB_BASE (APB2PERIPH_BASE + 0x0C00UL)
#define GPIOC_BASE (APB2PERIPH_BASE + 0x1000UL)
#define GPIOD_BASE (APB2PERIPH_BASE + 0x1400UL)
#define GPIOE_BASE (APB2PERIPH_BASE + 0x1800UL)
#define ADC1_BASE (APB2PERIPH_BASE + 0x2400UL)
#define SPI1_BASE (APB2PERIPH_BASE + 0x3000UL)
#define USART1_BASE (APB2PERIPH_BASE + 0x3800UL)
#define RCC_BASE (AHBPERIPH_BASE + 0x1000UL)
#define FLASH_R_BASE (AHBPERIPH_BASE + 0x2000UL)

/* PWR, GPIOA..GPIOE, RCC and FLASH: stm32_common.h */
#define SPI2 PLATFORM_REG_BLOCK(SPI_TypeDef, SPI2_BASE)
#define AFIO PLATFORM_REG_BLOCK(AFIO_TypeDef, AFIO_BASE)
#define ADC1 PLATFORM_REG_BLOCK(ADC_TypeDef, ADC1_BASE)
#define SPI1 PLATFORM_REG_BLOCK(SPI_TypeDef, SPI1_BASE)
#define USART1 PLATFORM_REG_BLOCK(USART_TypeDef, USART1_BASE)

/* RCC_CFGR (RCC_CR, SW, SWS and HPRE: stm32_common.h) */
#define RCC_CFGR_PPRE1_Pos 8U
#define RCC_CFGR_PPRE1_Msk (7UL << RCC_CFGR_PPRE1_Pos)
#define RCC_CFGR_PPRE2_Pos 11U
#define RCC_CFGR_PPRE2_Msk (7UL << RCC_CFGR_PPRE2_Pos)
#define RCC_CFGR_ADCPRE_Pos 14U
#define RCC_CFGR_ADCPRE_Msk (3UL << RCC_CFGR_ADCPRE_Pos)
#define RCC_CFGR_PLLSRC (1UL << 16)
#define RCC_CFGR_PLLXTPRE (1UL << 17)
#define RCC_CFGR_PLLMULL_Pos 18U
#define RCC_CFGR_PLLMULL_Msk (0xFUL << RCC_CFGR_PLLMULL_Pos)
#define RCC_CFGR_USBPRE (1UL << 22)

/* RCC_AHBENR, RCC_APB2ENR, RCC_APB1ENR */
#define RCC_AHBENR_DMA1EN (1UL << 0)
#define RCC_AHBENR_SRAMEN (1UL << 2)
#define RCC_AHBENR_FLITFEN (1UL << 4)
#define RCC_AHBENR_CRCEN (1UL << 6)
#define RCC_APB2ENR_AFIOEN (1UL << 0)
#define RCC_APB2ENR_IOPAEN (1UL << 2)
#define RCC_APB2ENR_IOPBEN (1UL << 3)
#define RCC_APB2ENR_IOPCEN (1UL << 4)
#define RCC_APB2ENR_IOPDEN (1UL << 5)
#define RCC_APB2ENR_IOPEEN (1UL << 6)
#define RCC_APB2ENR_ADC1EN (1UL << 9)
#define RCC_APB2ENR_ADC2EN (1UL << 10)
#define RCC_APB2ENR_TIM1EN (1UL << 11)
#define RCC_APB2ENR_SPI1EN (1UL << 12)
#define RCC_APB2ENR_USART1EN (1UL << 14)
#define RCC_APB1ENR_TIM2EN (1UL << 0)
#define RCC_APB1ENR_SPI2EN (1UL << 14)
#define RCC_APB1ENR_USART2EN (1UL << 17)
#define RCC_APB1ENR_USART3EN (1UL << 18)
#define RCC_APB1ENR_BKPEN (1UL << 27)
#define RCC_APB1ENR_PWREN (1UL << 28)

/* FLASH_ACR */
#define FLASH_ACR_LATENCY_Msk (7UL << FLASH_ACR_LATENCY_Pos)
#define FLASH_ACR_HLFCYA (1UL << 3)
#define FLASH_ACR_PRFTBE (1UL << 4)
#define FLASH_ACR_PRFTBS (1UL << 5)

/* AFIO_MAPR: serial-wire / JTAG configuration */
#define AFIO_MAPR_SWJ_CFG_Pos 24U
#define AFIO_MAPR_SWJ_CFG_Msk (7UL << AFIO_MAPR_SWJ_CFG_Pos)
#define AFIO_MAPR_SWJ_CFG_JTAGDISABLE (2UL << AFIO_MAPR_SWJ_CFG_Pos) /* JTAG-DP off, SW-DP on */

/* ADC */
#define ADC_SR_EOC (1UL << 1)
#define ADC_SR_STRT (1UL << 4)
#define ADC_CR1_DISCEN (1UL << 11)
#define ADC_CR1_DISCNUM_Pos 13U
#define ADC_CR1_SCAN (1UL << 8)
#define ADC_CR2_ADON (1UL << 0)
#define ADC_CR2_CONT (1UL << 1)
#define ADC_CR2_CAL (1UL << 2)
#define ADC_CR2_ALIGN (1UL << 11)
#define ADC_CR2_EXTSEL_Pos 17U
#define ADC_CR2_EXTSEL_Msk (7UL << ADC_CR2_EXTSEL_Pos)
#define ADC_CR2_EXTTRIG (1UL << 20)
#define ADC_CR2_SWSTART (1UL << 22)

/* SPI */
#define SPI_CR1_CPHA (1UL << 0)
#define SPI_CR1_CPOL (1UL << 1)
#define SPI_CR1_MSTR (1UL << 2)
#define SPI_CR1_BR_Pos 3U
#define SPI_CR1_BR_Msk (7UL << SPI_CR1_BR_Pos)
#define SPI_CR1_SPE (1UL << 6)
#define SPI_CR1_LSBFIRST (1UL << 7)
#define SPI_CR1_SSI (1UL << 8)
#define SPI_CR1_SSM (1UL << 9)
#define SPI_CR1_RXONLY (1UL << 10)
#define SPI_CR1_DFF (1UL << 11)
#define SPI_CR1_CRCEN (1UL << 13)
#define SPI_CR1_BIDIMODE (1UL << 15)
#define SPI_SR_RXNE (1UL << 0)
#define SPI_SR_TXE (1UL << 1)
#define SPI_SR_OVR (1UL << 6)
#define SPI_SR_BSY (1UL << 7)

/* USART */
#define USART_CR1_RE (1UL << 2)
#define USART_CR1_TE (1UL << 3)
#define USART_CR1_PCE (1UL << 10)
#define USART_CR1_M (1UL << 12)
#define USART_CR1_UE (1UL << 13)
#define USART_CR2_STOP_Pos 12U

#ifdef __cplusplus
}
#endif
