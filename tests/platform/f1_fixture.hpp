// A transmitter board powered for direct backend calls, with the test
// firmware's vector table, and helpers that bring the clocks and peripherals
// up with the settings the transmitter uses.
#pragma once

#include <gtest/gtest.h>

#include "sim/boards/transmitter_board.hpp"
#include "stm32f1xx_hal.h"
#include "tests/support/f1_test_firmware.hpp"
#include "tests/support/talvik_settings.hpp"

class F1Host : public ::testing::Test {
 protected:
  void SetUp() override {
    vectors_ = test_firmware::vectors();
    board_.power_on_direct(vectors_);
  }

  // The HAL takes its requests by pointer to non-const; each call gets a copy.
  static HAL_StatusTypeDef configure_oscillator() {
    RCC_OscInitTypeDef osc = talvik_settings::kOscillator;
    return HAL_RCC_OscConfig(&osc);
  }
  static HAL_StatusTypeDef configure_buses() {
    RCC_ClkInitTypeDef clk = talvik_settings::kBuses;
    return HAL_RCC_ClockConfig(&clk, talvik_settings::kFlashLatency);
  }
  static HAL_StatusTypeDef configure_adc_clock() {
    RCC_PeriphCLKInitTypeDef periph = talvik_settings::kAdcClock;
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
    adc_.Init = talvik_settings::kStickAdc;
    if (const auto status = HAL_ADC_Init(&adc_); status != HAL_OK) return status;
    for (ADC_ChannelConfTypeDef rank : talvik_settings::kStickRanks) {
      if (const auto status = HAL_ADC_ConfigChannel(&adc_, &rank); status != HAL_OK) return status;
    }
    return HAL_OK;
  }
  // PB12 (D/C) and PB14 (reset) as outputs, SPI2 as the panel link.
  HAL_StatusTypeDef init_panel_link() {
    __HAL_RCC_GPIOB_CLK_ENABLE();
    __HAL_RCC_SPI2_CLK_ENABLE();
    GPIO_InitTypeDef pins{GPIO_PIN_12 | GPIO_PIN_14, GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW};
    HAL_GPIO_Init(GPIOB, &pins);
    spi_ = {};
    spi_.Instance = SPI2;
    spi_.Init = talvik_settings::kPanelLink;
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
