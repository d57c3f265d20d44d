/*
 * ADC1: a regular sequence of two ranks, channel 9 (PB1, stick axis 0) then
 * channel 8 (PB0, stick axis 1), in discontinuous mode with one conversion
 * per software start, so each start converts the next rank. 239.5 sampling
 * cycles give the stick's high source impedance time to settle: one
 * conversion is 252 ADC clocks, 21 us at 12 MHz.
 */
#include "adc.h"

extern "C" {

ADC_HandleTypeDef hadc1;

void MX_ADC1_Init(void) {
  ADC_ChannelConfTypeDef sConfig = {};

  hadc1.Instance = ADC1;
  hadc1.Init.ScanConvMode = ADC_SCAN_ENABLE;
  hadc1.Init.ContinuousConvMode = DISABLE;
  hadc1.Init.DiscontinuousConvMode = ENABLE;
  hadc1.Init.NbrOfDiscConversion = 1;
  hadc1.Init.ExternalTrigConv = ADC_SOFTWARE_START;
  hadc1.Init.DataAlign = ADC_DATAALIGN_RIGHT;
  hadc1.Init.NbrOfConversion = 2;
  if (HAL_ADC_Init(&hadc1) != HAL_OK) {
    Error_Handler();
  }

  sConfig.Channel = ADC_CHANNEL_9;
  sConfig.Rank = ADC_REGULAR_RANK_1;
  sConfig.SamplingTime = ADC_SAMPLETIME_239CYCLES_5;
  if (HAL_ADC_ConfigChannel(&hadc1, &sConfig) != HAL_OK) {
    Error_Handler();
  }

  sConfig.Channel = ADC_CHANNEL_8;
  sConfig.Rank = ADC_REGULAR_RANK_2;
  if (HAL_ADC_ConfigChannel(&hadc1, &sConfig) != HAL_OK) {
    Error_Handler();
  }
}

// Clocks and pins of ADC1 only; no interrupt, no DMA.
void HAL_ADC_MspInit(ADC_HandleTypeDef* adcHandle) {
  if (adcHandle->Instance != ADC1) return;
  GPIO_InitTypeDef GPIO_InitStruct = {};
  __HAL_RCC_ADC1_CLK_ENABLE();
  __HAL_RCC_GPIOB_CLK_ENABLE();
  GPIO_InitStruct.Pin = GPIO_PIN_0 | GPIO_PIN_1;
  GPIO_InitStruct.Mode = GPIO_MODE_ANALOG;
  HAL_GPIO_Init(GPIOB, &GPIO_InitStruct);
}

}  // extern "C"
