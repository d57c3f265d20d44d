/*
 * The STM32F1 HAL as this firmware uses it: the handle and record types with
 * their fields, the constants of every setting the firmware passes, and the
 * operations. The operations are provided by a backend chosen at link time:
 * register-level code on the chip, a simulated board on the host.
 *
 * Semantics kept by both backends:
 * - Init functions call the peripheral's Msp call-back while the handle is
 *   in its reset state, then take the settings; they return HAL_OK or an
 *   error status.
 * - Blocking operations wait on the 1 kHz HAL tick (uwTick, advanced by
 *   HAL_IncTick from SysTick_Handler) and give up after their time-out.
 */
#pragma once

#include "stm32f1xx.h"
#include "platform_registers.h"
#include "stm32f1xx_hal_def.h"
#include "platform_hal_rcc.h"
#include "platform_hal_tick.h" /* tick and NVIC, after the device header */

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- RCC -- */

/* The constants and records both families share: platform_hal_rcc.h. */
#define RCC_HSE_BYPASS (RCC_CR_HSEBYP | RCC_CR_HSEON)
#define RCC_HSE_PREDIV_DIV1 0x00000000U
#define RCC_HSE_PREDIV_DIV2 RCC_CFGR_PLLXTPRE

#define RCC_PLLSOURCE_HSI_DIV2 0x00000000U
#define RCC_PLLSOURCE_HSE RCC_CFGR_PLLSRC
/* PLLMULL field: multiplier m is encoded as m - 2 (x2 .. x16). */
#define RCC_PLL_MUL2 (0x0UL << RCC_CFGR_PLLMULL_Pos)
#define RCC_PLL_MUL4 (0x2UL << RCC_CFGR_PLLMULL_Pos)
#define RCC_PLL_MUL6 (0x4UL << RCC_CFGR_PLLMULL_Pos)
#define RCC_PLL_MUL8 (0x6UL << RCC_CFGR_PLLMULL_Pos)
#define RCC_PLL_MUL9 (0x7UL << RCC_CFGR_PLLMULL_Pos)
#define RCC_PLL_MUL16 (0xEUL << RCC_CFGR_PLLMULL_Pos)

#define RCC_PERIPHCLK_RTC 0x00000001U
#define RCC_PERIPHCLK_ADC 0x00000002U
#define RCC_PERIPHCLK_USB 0x00000010U
#define RCC_ADCPCLK2_DIV2 (0x0UL << RCC_CFGR_ADCPRE_Pos)
#define RCC_ADCPCLK2_DIV4 (0x1UL << RCC_CFGR_ADCPRE_Pos)
#define RCC_ADCPCLK2_DIV6 (0x2UL << RCC_CFGR_ADCPRE_Pos)
#define RCC_ADCPCLK2_DIV8 (0x3UL << RCC_CFGR_ADCPRE_Pos)

#define HSE_VALUE 8000000U /* the board's crystal */
#define HSI_VALUE 8000000U

typedef struct {
  uint32_t PLLState;  /* RCC_PLL_NONE, _OFF or _ON */
  uint32_t PLLSource; /* RCC_PLLSOURCE_HSI_DIV2 or _HSE */
  uint32_t PLLMUL;    /* RCC_PLL_MULx */
} RCC_PLLInitTypeDef;

typedef struct {
  uint32_t OscillatorType; /* RCC_OSCILLATORTYPE_x bits to act on */
  uint32_t HSEState;
  uint32_t HSEPredivValue;
  uint32_t LSEState;
  uint32_t HSIState;
  uint32_t HSICalibrationValue;
  uint32_t LSIState;
  RCC_PLLInitTypeDef PLL;
} RCC_OscInitTypeDef;

typedef struct {
  uint32_t PeriphClockSelection; /* RCC_PERIPHCLK_x bits to act on */
  uint32_t RTCClockSelection;
  uint32_t AdcClockSelection;
  uint32_t UsbClockSelection;
} RCC_PeriphCLKInitTypeDef;

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct);
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef* PeriphClkInit);

/* Peripheral clock enables, each followed by a read-back (platform_registers.h). */
#define __HAL_RCC_AFIO_CLK_ENABLE() platform_rcc_enable(&RCC->APB2ENR, RCC_APB2ENR_AFIOEN)
#define __HAL_RCC_GPIOA_CLK_ENABLE() platform_rcc_enable(&RCC->APB2ENR, RCC_APB2ENR_IOPAEN)
#define __HAL_RCC_GPIOB_CLK_ENABLE() platform_rcc_enable(&RCC->APB2ENR, RCC_APB2ENR_IOPBEN)
#define __HAL_RCC_GPIOC_CLK_ENABLE() platform_rcc_enable(&RCC->APB2ENR, RCC_APB2ENR_IOPCEN)
#define __HAL_RCC_GPIOD_CLK_ENABLE() platform_rcc_enable(&RCC->APB2ENR, RCC_APB2ENR_IOPDEN)
#define __HAL_RCC_ADC1_CLK_ENABLE() platform_rcc_enable(&RCC->APB2ENR, RCC_APB2ENR_ADC1EN)
#define __HAL_RCC_USART1_CLK_ENABLE() platform_rcc_enable(&RCC->APB2ENR, RCC_APB2ENR_USART1EN)
#define __HAL_RCC_SPI2_CLK_ENABLE() platform_rcc_enable(&RCC->APB1ENR, RCC_APB1ENR_SPI2EN)
#define __HAL_RCC_PWR_CLK_ENABLE() platform_rcc_enable(&RCC->APB1ENR, RCC_APB1ENR_PWREN)

/* Serial-wire debug only: JTAG-DP off, SW-DP on (frees PA15, PB3, PB4). */
#define __HAL_AFIO_REMAP_SWJ_NOJTAG() \
  platform_field_update(&AFIO->MAPR, AFIO_MAPR_SWJ_CFG_Msk, AFIO_MAPR_SWJ_CFG_JTAGDISABLE)

/* --------------------------------------------------------------- GPIO -- */

#define GPIO_PIN_0 ((uint16_t)0x0001)
#define GPIO_PIN_1 ((uint16_t)0x0002)
#define GPIO_PIN_2 ((uint16_t)0x0004)
#define GPIO_PIN_3 ((uint16_t)0x0008)
#define GPIO_PIN_4 ((uint16_t)0x0010)
#define GPIO_PIN_5 ((uint16_t)0x0020)
#define GPIO_PIN_6 ((uint16_t)0x0040)
#define GPIO_PIN_7 ((uint16_t)0x0080)
#define GPIO_PIN_8 ((uint16_t)0x0100)
#define GPIO_PIN_9 ((uint16_t)0x0200)
#define GPIO_PIN_10 ((uint16_t)0x0400)
#define GPIO_PIN_11 ((uint16_t)0x0800)
#define GPIO_PIN_12 ((uint16_t)0x1000)
#define GPIO_PIN_13 ((uint16_t)0x2000)
#define GPIO_PIN_14 ((uint16_t)0x4000)
#define GPIO_PIN_15 ((uint16_t)0x8000)
#define GPIO_PIN_All ((uint16_t)0xFFFF)

#define GPIO_MODE_INPUT 0x00000000U
#define GPIO_MODE_OUTPUT_PP 0x00000001U
#define GPIO_MODE_OUTPUT_OD 0x00000011U
#define GPIO_MODE_AF_PP 0x00000002U
#define GPIO_MODE_AF_OD 0x00000012U
#define GPIO_MODE_AF_INPUT GPIO_MODE_INPUT
#define GPIO_MODE_ANALOG 0x00000003U

#define GPIO_NOPULL 0x00000000U
#define GPIO_PULLUP 0x00000001U
#define GPIO_PULLDOWN 0x00000002U

/* The MODE field of the port configuration: 10 = 2 MHz, 01 = 10 MHz, 11 = 50 MHz */
#define GPIO_SPEED_FREQ_LOW 0x00000002U
#define GPIO_SPEED_FREQ_MEDIUM 0x00000001U
#define GPIO_SPEED_FREQ_HIGH 0x00000003U

typedef enum { GPIO_PIN_RESET = 0U, GPIO_PIN_SET } GPIO_PinState;

typedef struct {
  uint32_t Pin;   /* GPIO_PIN_x mask */
  uint32_t Mode;  /* GPIO_MODE_x */
  uint32_t Pull;  /* GPIO_NOPULL, _PULLUP, _PULLDOWN */
  uint32_t Speed; /* GPIO_SPEED_FREQ_x, outputs only */
} GPIO_InitTypeDef;

void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_Init);
void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState);
GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin);

/* ---------------------------------------------------------------- ADC -- */

/* State word bits */
#define HAL_ADC_STATE_RESET 0x00000000U
#define HAL_ADC_STATE_READY 0x00000001U
#define HAL_ADC_STATE_BUSY_INTERNAL 0x00000002U
#define HAL_ADC_STATE_TIMEOUT 0x00000004U
#define HAL_ADC_STATE_ERROR_INTERNAL 0x00000010U
#define HAL_ADC_STATE_ERROR_CONFIG 0x00000020U
#define HAL_ADC_STATE_REG_BUSY 0x00000100U
#define HAL_ADC_STATE_REG_EOC 0x00000200U /* a regular conversion result is available */

#define ADC_DATAALIGN_RIGHT 0x00000000U
#define ADC_DATAALIGN_LEFT ADC_CR2_ALIGN
#define ADC_SCAN_DISABLE 0x00000000U
#define ADC_SCAN_ENABLE ADC_CR1_SCAN
#define ADC_SOFTWARE_START ADC_CR2_EXTSEL_Msk /* EXTSEL = 111: SWSTART */

#define ADC_CHANNEL_0 0x00000000U
#define ADC_CHANNEL_1 0x00000001U
#define ADC_CHANNEL_8 0x00000008U
#define ADC_CHANNEL_9 0x00000009U

#define ADC_REGULAR_RANK_1 0x00000001U
#define ADC_REGULAR_RANK_2 0x00000002U

/* SMPx field values; the conversion adds 12.5 ADC clocks to the sampling time. */
#define ADC_SAMPLETIME_1CYCLE_5 0x00000000U
#define ADC_SAMPLETIME_7CYCLES_5 0x00000001U
#define ADC_SAMPLETIME_13CYCLES_5 0x00000002U
#define ADC_SAMPLETIME_28CYCLES_5 0x00000003U
#define ADC_SAMPLETIME_41CYCLES_5 0x00000004U
#define ADC_SAMPLETIME_55CYCLES_5 0x00000005U
#define ADC_SAMPLETIME_71CYCLES_5 0x00000006U
#define ADC_SAMPLETIME_239CYCLES_5 0x00000007U

typedef struct {
  uint32_t DataAlign;
  uint32_t ScanConvMode;
  FunctionalState ContinuousConvMode;
  uint32_t NbrOfConversion; /* ranks in the regular sequence, 1..16 */
  FunctionalState DiscontinuousConvMode;
  uint32_t NbrOfDiscConversion; /* ranks converted per trigger, 1..8 */
  uint32_t ExternalTrigConv;
} ADC_InitTypeDef;

typedef struct {
  uint32_t Channel;
  uint32_t Rank;
  uint32_t SamplingTime;
} ADC_ChannelConfTypeDef;

typedef struct {
  ADC_TypeDef* Instance;
  ADC_InitTypeDef Init;
  void* DMA_Handle;
  HAL_LockTypeDef Lock;
  volatile uint32_t State;
  volatile uint32_t ErrorCode;
} ADC_HandleTypeDef;

HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc);
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* hadc, ADC_ChannelConfTypeDef* sConfig);
HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef* hadc);
HAL_StatusTypeDef HAL_ADC_Stop(ADC_HandleTypeDef* hadc);
HAL_StatusTypeDef HAL_ADC_PollForConversion(ADC_HandleTypeDef* hadc, uint32_t Timeout);
uint32_t HAL_ADC_GetValue(ADC_HandleTypeDef* hadc);
uint32_t HAL_ADC_GetState(ADC_HandleTypeDef* hadc);
void HAL_ADC_MspInit(ADC_HandleTypeDef* hadc);

/* ---------------------------------------------------------------- SPI -- */

#define SPI_MODE_SLAVE 0x00000000U
#define SPI_MODE_MASTER (SPI_CR1_MSTR | SPI_CR1_SSI)
#define SPI_DIRECTION_2LINES 0x00000000U
#define SPI_DATASIZE_8BIT 0x00000000U
#define SPI_DATASIZE_16BIT SPI_CR1_DFF
#define SPI_POLARITY_LOW 0x00000000U
#define SPI_POLARITY_HIGH SPI_CR1_CPOL
#define SPI_PHASE_1EDGE 0x00000000U
#define SPI_PHASE_2EDGE SPI_CR1_CPHA
#define SPI_NSS_SOFT SPI_CR1_SSM
#define SPI_BAUDRATEPRESCALER_2 0x00000000U /* BR = 000: PCLK / 2 */
#define SPI_BAUDRATEPRESCALER_4 0x00000008U
#define SPI_BAUDRATEPRESCALER_8 0x00000010U
#define SPI_BAUDRATEPRESCALER_256 0x00000038U
#define SPI_FIRSTBIT_MSB 0x00000000U
#define SPI_FIRSTBIT_LSB SPI_CR1_LSBFIRST
#define SPI_TIMODE_DISABLE 0x00000000U
#define SPI_CRCCALCULATION_DISABLE 0x00000000U

typedef struct {
  uint32_t Mode;
  uint32_t Direction;
  uint32_t DataSize;
  uint32_t CLKPolarity;
  uint32_t CLKPhase;
  uint32_t NSS;
  uint32_t BaudRatePrescaler;
  uint32_t FirstBit;
  uint32_t TIMode;
  uint32_t CRCCalculation;
  uint32_t CRCPolynomial;
} SPI_InitTypeDef;

typedef enum {
  HAL_SPI_STATE_RESET = 0x00U,
  HAL_SPI_STATE_READY = 0x01U,
  HAL_SPI_STATE_BUSY = 0x02U,
  HAL_SPI_STATE_BUSY_TX = 0x03U,
  HAL_SPI_STATE_ERROR = 0x06U,
} HAL_SPI_StateTypeDef;

typedef struct {
  SPI_TypeDef* Instance;
  SPI_InitTypeDef Init;
  uint8_t* pTxBuffPtr;
  uint16_t TxXferSize;
  volatile uint16_t TxXferCount;
  HAL_LockTypeDef Lock;
  volatile HAL_SPI_StateTypeDef State;
  volatile uint32_t ErrorCode;
} SPI_HandleTypeDef;

HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi);
HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef* hspi, uint8_t* pData, uint16_t Size, uint32_t Timeout);
void HAL_SPI_MspInit(SPI_HandleTypeDef* hspi);

/* --------------------------------------------------------------- UART -- */

#define UART_WORDLENGTH_8B 0x00000000U
#define UART_STOPBITS_1 0x00000000U
#define UART_PARITY_NONE 0x00000000U
#define UART_MODE_RX USART_CR1_RE
#define UART_MODE_TX USART_CR1_TE
#define UART_MODE_TX_RX (USART_CR1_TE | USART_CR1_RE)
#define UART_HWCONTROL_NONE 0x00000000U
#define UART_OVERSAMPLING_16 0x00000000U

typedef struct {
  uint32_t BaudRate;
  uint32_t WordLength;
  uint32_t StopBits;
  uint32_t Parity;
  uint32_t Mode;
  uint32_t HwFlowCtl;
  uint32_t OverSampling;
} UART_InitTypeDef;

typedef enum {
  HAL_UART_STATE_RESET = 0x00U,
  HAL_UART_STATE_READY = 0x20U,
  HAL_UART_STATE_BUSY = 0x24U,
  HAL_UART_STATE_ERROR = 0xE0U,
} HAL_UART_StateTypeDef;

typedef struct {
  USART_TypeDef* Instance;
  UART_InitTypeDef Init;
  HAL_LockTypeDef Lock;
  volatile HAL_UART_StateTypeDef gState;
  volatile HAL_UART_StateTypeDef RxState;
  volatile uint32_t ErrorCode;
} UART_HandleTypeDef;

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart);
void HAL_UART_IRQHandler(UART_HandleTypeDef* huart);
void HAL_UART_MspInit(UART_HandleTypeDef* huart);

#ifdef __cplusplus
}
#endif
