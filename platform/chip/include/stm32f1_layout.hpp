// Offsets and bus addresses of the STM32F103 register blocks this backend
// touches, as RM0008 gives them (register maps §7.3.11, §9.5, §11.12.15,
// §25.5.10, §27.6.8, §3.3 for the addresses, PM0075 §3.1 for the flash
// interface). The structs in stm32f103xb.h must match them exactly.
#pragma once

#include <cstddef>

#include "stm32f1xx.h"

// GPIO port registers, RM0008 §9.2
static_assert(offsetof(GPIO_TypeDef, CRL) == 0x00);
static_assert(offsetof(GPIO_TypeDef, CRH) == 0x04);
static_assert(offsetof(GPIO_TypeDef, IDR) == 0x08);
static_assert(offsetof(GPIO_TypeDef, ODR) == 0x0C);
static_assert(offsetof(GPIO_TypeDef, BSRR) == 0x10);
static_assert(offsetof(GPIO_TypeDef, BRR) == 0x14);
static_assert(offsetof(GPIO_TypeDef, LCKR) == 0x18);

// Alternate-function I/O, RM0008 §9.4
static_assert(offsetof(AFIO_TypeDef, EVCR) == 0x00);
static_assert(offsetof(AFIO_TypeDef, MAPR) == 0x04);
static_assert(offsetof(AFIO_TypeDef, EXTICR) == 0x08);
static_assert(offsetof(AFIO_TypeDef, MAPR2) == 0x1C);

// Reset and clock control, RM0008 §7.3
static_assert(offsetof(RCC_TypeDef, CR) == 0x00);
static_assert(offsetof(RCC_TypeDef, CFGR) == 0x04);
static_assert(offsetof(RCC_TypeDef, CIR) == 0x08);
static_assert(offsetof(RCC_TypeDef, APB2RSTR) == 0x0C);
static_assert(offsetof(RCC_TypeDef, APB1RSTR) == 0x10);
static_assert(offsetof(RCC_TypeDef, AHBENR) == 0x14);
static_assert(offsetof(RCC_TypeDef, APB2ENR) == 0x18);
static_assert(offsetof(RCC_TypeDef, APB1ENR) == 0x1C);
static_assert(offsetof(RCC_TypeDef, BDCR) == 0x20);
static_assert(offsetof(RCC_TypeDef, CSR) == 0x24);

// Flash interface, PM0075 §3.1
static_assert(offsetof(FLASH_TypeDef, ACR) == 0x00);
static_assert(offsetof(FLASH_TypeDef, KEYR) == 0x04);
static_assert(offsetof(FLASH_TypeDef, SR) == 0x0C);
static_assert(offsetof(FLASH_TypeDef, CR) == 0x10);
static_assert(offsetof(FLASH_TypeDef, OBR) == 0x1C);
static_assert(offsetof(FLASH_TypeDef, WRPR) == 0x20);

// Power control, RM0008 §5.4
static_assert(offsetof(PWR_TypeDef, CR) == 0x00);
static_assert(offsetof(PWR_TypeDef, CSR) == 0x04);

// ADC, RM0008 §11.12
static_assert(offsetof(ADC_TypeDef, SR) == 0x00);
static_assert(offsetof(ADC_TypeDef, CR1) == 0x04);
static_assert(offsetof(ADC_TypeDef, CR2) == 0x08);
static_assert(offsetof(ADC_TypeDef, SMPR1) == 0x0C);
static_assert(offsetof(ADC_TypeDef, SMPR2) == 0x10);
static_assert(offsetof(ADC_TypeDef, JOFR1) == 0x14);
static_assert(offsetof(ADC_TypeDef, HTR) == 0x24);
static_assert(offsetof(ADC_TypeDef, LTR) == 0x28);
static_assert(offsetof(ADC_TypeDef, SQR1) == 0x2C);
static_assert(offsetof(ADC_TypeDef, SQR2) == 0x30);
static_assert(offsetof(ADC_TypeDef, SQR3) == 0x34);
static_assert(offsetof(ADC_TypeDef, JSQR) == 0x38);
static_assert(offsetof(ADC_TypeDef, JDR1) == 0x3C);
static_assert(offsetof(ADC_TypeDef, DR) == 0x4C);

// SPI, RM0008 §25.5
static_assert(offsetof(SPI_TypeDef, CR1) == 0x00);
static_assert(offsetof(SPI_TypeDef, CR2) == 0x04);
static_assert(offsetof(SPI_TypeDef, SR) == 0x08);
static_assert(offsetof(SPI_TypeDef, DR) == 0x0C);
static_assert(offsetof(SPI_TypeDef, CRCPR) == 0x10);
static_assert(offsetof(SPI_TypeDef, RXCRCR) == 0x14);
static_assert(offsetof(SPI_TypeDef, TXCRCR) == 0x18);
static_assert(offsetof(SPI_TypeDef, I2SCFGR) == 0x1C);
static_assert(offsetof(SPI_TypeDef, I2SPR) == 0x20);

// USART, RM0008 §27.6
static_assert(offsetof(USART_TypeDef, SR) == 0x00);
static_assert(offsetof(USART_TypeDef, DR) == 0x04);
static_assert(offsetof(USART_TypeDef, BRR) == 0x08);
static_assert(offsetof(USART_TypeDef, CR1) == 0x0C);
static_assert(offsetof(USART_TypeDef, CR2) == 0x10);
static_assert(offsetof(USART_TypeDef, CR3) == 0x14);
static_assert(offsetof(USART_TypeDef, GTPR) == 0x18);

// Bus addresses, RM0008 Table 3 (medium-density devices)
static_assert(FLASH_BASE == 0x08000000UL && SRAM_BASE == 0x20000000UL);
static_assert(SPI2_BASE == 0x40003800UL);
static_assert(PWR_BASE == 0x40007000UL);
static_assert(AFIO_BASE == 0x40010000UL);
static_assert(GPIOA_BASE == 0x40010800UL && GPIOB_BASE == 0x40010C00UL && GPIOC_BASE == 0x40011000UL);
static_assert(GPIOD_BASE == 0x40011400UL && GPIOE_BASE == 0x40011800UL);
static_assert(ADC1_BASE == 0x40012400UL);
static_assert(SPI1_BASE == 0x40013000UL);
static_assert(USART1_BASE == 0x40013800UL);
static_assert(RCC_BASE == 0x40021000UL);
static_assert(FLASH_R_BASE == 0x40022000UL);
