// A transmitter board powered for direct backend calls, with the test
// firmware's vector table, and helpers that bring the clocks and peripherals
// up with the settings the transmitter uses.
#pragma once

#include <gtest/gtest.h>

#include "sim/boards/transmitter_board.hpp"
#include "stm32f1xx_hal.h"
#include "tests/support/f1_test_firmware.hpp"

class F1Host : public ::testing::Test {
 protected:
  void SetUp() override {
    vectors_ = test_firmware::vectors();
    board_.power_on_direct(vectors_);
  }

  static HAL_StatusTypeDef configure_oscillator() {
    RCC_OscInitTypeDef osc{};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    osc.HSEState = RCC_HSE_ON;
    osc.HSEPredivValue = RCC_HSE_PREDIV_DIV1;
    osc.HSIState = RCC_HSI_ON;
    osc.PLL.PLLState = RCC_PLL_ON;
    osc.PLL.PLLSource = RCC_PLLSOURCE_HSE;
    osc.PLL.PLLMUL = RCC_PLL_MUL9;
    return HAL_RCC_OscConfig(&osc);
  }
  static HAL_StatusTypeDef configure_buses() {
    RCC_ClkInitTypeDef clk{};
    clk.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
    clk.AHBCLKDivider = RCC_SYSCLK_DIV1;
    clk.APB1CLKDivider = RCC_HCLK_DIV2;
    clk.APB2CLKDivider = RCC_HCLK_DIV1;
    return HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_2);
  }
  static HAL_StatusTypeDef configure_adc_clock() {
    RCC_PeriphCLKInitTypeDef periph{};
    periph.PeriphClockSelection = RCC_PERIPHCLK_ADC;
    periph.AdcClockSelection = RCC_ADCPCLK2_DIV6;
    return HAL_RCCEx_PeriphCLKConfig(&periph);
  }
  // HAL_Init, then the clock tree at 72 MHz.
  static void bring_up_clocks() {
    HAL_Init();
    ASSERT_EQ(configure_oscillator(), HAL_OK);
    ASSERT_EQ(configure_buses(), HAL_OK);
    ASSERT_EQ(configure_adc_clock(), HAL_OK);
  }
  HAL_StatusTypeDef init_adc() {
    __HAL_RCC_ADC1_CLK_ENABLE();
    adc_ = {};
    adc_.Instance = ADC1;
    adc_.Init.ScanConvMode = ADC_SCAN_ENABLE;
    adc_.Init.ContinuousConvMode = DISABLE;
    adc_.Init.DiscontinuousConvMode = ENABLE;
    adc_.Init.NbrOfDiscConversion = 1;
    adc_.Init.ExternalTrigConv = ADC_SOFTWARE_START;
    adc_.Init.DataAlign = ADC_DATAALIGN_RIGHT;
    adc_.Init.NbrOfConversion = 2;
    if (const auto status = HAL_ADC_Init(&adc_); status != HAL_OK) return status;
    ADC_ChannelConfTypeDef channel{ADC_CHANNEL_9, ADC_REGULAR_RANK_1, ADC_SAMPLETIME_239CYCLES_5};
    if (const auto status = HAL_ADC_ConfigChannel(&adc_, &channel); status != HAL_OK) return status;
    channel = {ADC_CHANNEL_8, ADC_REGULAR_RANK_2, ADC_SAMPLETIME_239CYCLES_5};
    return HAL_ADC_ConfigChannel(&adc_, &channel);
  }
  // PB12 (D/C) and PB14 (reset) as outputs, SPI2 as the panel link.
  HAL_StatusTypeDef init_panel_link() {
    __HAL_RCC_GPIOB_CLK_ENABLE();
    __HAL_RCC_SPI2_CLK_ENABLE();
    GPIO_InitTypeDef pins{GPIO_PIN_12 | GPIO_PIN_14, GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW};
    HAL_GPIO_Init(GPIOB, &pins);
    spi_ = {};
    spi_.Instance = SPI2;
    spi_.Init.Mode = SPI_MODE_MASTER;
    spi_.Init.NSS = SPI_NSS_SOFT;
    spi_.Init.BaudRatePrescaler = SPI_BAUDRATEPRESCALER_2;
    spi_.Init.CRCPolynomial = 10;
    return HAL_SPI_Init(&spi_);
  }
  HAL_StatusTypeDef send(uint8_t byte, bool data) {
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_12, data ? GPIO_PIN_SET : GPIO_PIN_RESET);
    return HAL_SPI_Transmit(&spi_, &byte, 1, 1000);
  }

  sim::TransmitterBoard board_;
  std::array<sim::Handler, 59> vectors_{};
  ADC_HandleTypeDef adc_{};
  SPI_HandleTypeDef spi_{};
};
