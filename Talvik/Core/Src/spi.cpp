/*
 * SPI2 as the panel link: master, 8-bit frames, MSB first, clock idle low
 * and data captured on the first edge (SPI mode 0, as the SSD1306 samples on
 * the rising edge), software slave select, PCLK1 / 2 = 18 MHz. Transmit only
 * in practice: the panel has no data out, and PB14 serves as its reset.
 */
#include "spi.h"

extern "C" {

SPI_HandleTypeDef hspi2;

void MX_SPI2_Init(void) {
  hspi2.Instance = SPI2;
  hspi2.Init.Mode = SPI_MODE_MASTER;
  hspi2.Init.Direction = SPI_DIRECTION_2LINES;
  hspi2.Init.DataSize = SPI_DATASIZE_8BIT;
  hspi2.Init.CLKPolarity = SPI_POLARITY_LOW;
  hspi2.Init.CLKPhase = SPI_PHASE_1EDGE;
  hspi2.Init.NSS = SPI_NSS_SOFT;
  hspi2.Init.BaudRatePrescaler = SPI_BAUDRATEPRESCALER_2;
  hspi2.Init.FirstBit = SPI_FIRSTBIT_MSB;
  hspi2.Init.TIMode = SPI_TIMODE_DISABLE;
  hspi2.Init.CRCCalculation = SPI_CRCCALCULATION_DISABLE;
  hspi2.Init.CRCPolynomial = 10;
  if (HAL_SPI_Init(&hspi2) != HAL_OK) {
    Error_Handler();
  }
}

// Clocks and pins of SPI2 only: PB13 SCK and PB15 MOSI. No interrupt, no DMA.
void HAL_SPI_MspInit(SPI_HandleTypeDef* spiHandle) {
  if (spiHandle->Instance != SPI2) return;
  GPIO_InitTypeDef GPIO_InitStruct = {};
  __HAL_RCC_SPI2_CLK_ENABLE();
  __HAL_RCC_GPIOB_CLK_ENABLE();
  GPIO_InitStruct.Pin = GPIO_PIN_13 | GPIO_PIN_15;
  GPIO_InitStruct.Mode = GPIO_MODE_AF_PP;
  GPIO_InitStruct.Pull = GPIO_NOPULL;
  GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_HIGH;
  HAL_GPIO_Init(GPIOB, &GPIO_InitStruct);
}

}  // extern "C"
