// The transmitter's clock tree and peripheral settings as its bring-up asks
// for them: 72 MHz from the 8 MHz crystal through the PLL, APB1 at 36 MHz,
// the ADC clock at 12 MHz; the stick's two-rank ADC sequence; the panel's
// SPI link. For the tests that drive the chip backend without the firmware
// (the host board's fixture) or check its encoders against hand-worked bit
// values, so that they all exercise the settings the transmitter really uses.
#pragma once

#include "stm32f1xx_hal.h"

namespace talvik_settings {

inline constexpr RCC_OscInitTypeDef kOscillator{
    .OscillatorType = RCC_OSCILLATORTYPE_HSE,
    .HSEState = RCC_HSE_ON,
    .HSEPredivValue = RCC_HSE_PREDIV_DIV1,
    .LSEState = 0,
    .HSIState = RCC_HSI_ON,  // filled but not acted on: only the HSE is named
    .HSICalibrationValue = 0,
    .LSIState = 0,
    .PLL = {.PLLState = RCC_PLL_ON, .PLLSource = RCC_PLLSOURCE_HSE, .PLLMUL = RCC_PLL_MUL9},
};

inline constexpr RCC_ClkInitTypeDef kBuses{
    .ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2,
    .SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK,
    .AHBCLKDivider = RCC_SYSCLK_DIV1,
    .APB1CLKDivider = RCC_HCLK_DIV2,  // APB1 may not exceed 36 MHz
    .APB2CLKDivider = RCC_HCLK_DIV1,
};
inline constexpr uint32_t kFlashLatency = FLASH_LATENCY_2;  // 48..72 MHz

inline constexpr RCC_PeriphCLKInitTypeDef kAdcClock{
    .PeriphClockSelection = RCC_PERIPHCLK_ADC,
    .RTCClockSelection = 0,
    .AdcClockSelection = RCC_ADCPCLK2_DIV6,  // 72 MHz / 6 = 12 MHz, under the ADC's 14 MHz
    .UsbClockSelection = 0,
};

// Channel 9 then channel 8, one rank converted per software start.
inline constexpr ADC_InitTypeDef kStickAdc{
    .DataAlign = ADC_DATAALIGN_RIGHT,
    .ScanConvMode = ADC_SCAN_ENABLE,
    .ContinuousConvMode = DISABLE,
    .NbrOfConversion = 2,
    .DiscontinuousConvMode = ENABLE,
    .NbrOfDiscConversion = 1,
    .ExternalTrigConv = ADC_SOFTWARE_START,
};
inline constexpr ADC_ChannelConfTypeDef kStickRanks[] = {
    {.Channel = ADC_CHANNEL_9, .Rank = ADC_REGULAR_RANK_1, .SamplingTime = ADC_SAMPLETIME_239CYCLES_5},
    {.Channel = ADC_CHANNEL_8, .Rank = ADC_REGULAR_RANK_2, .SamplingTime = ADC_SAMPLETIME_239CYCLES_5},
};

// Master, mode 0, MSB first, software slave select, PCLK1 / 2.
inline constexpr SPI_InitTypeDef kPanelLink{
    .Mode = SPI_MODE_MASTER,
    .Direction = SPI_DIRECTION_2LINES,
    .DataSize = SPI_DATASIZE_8BIT,
    .CLKPolarity = SPI_POLARITY_LOW,
    .CLKPhase = SPI_PHASE_1EDGE,
    .NSS = SPI_NSS_SOFT,
    .BaudRatePrescaler = SPI_BAUDRATEPRESCALER_2,
    .FirstBit = SPI_FIRSTBIT_MSB,
    .TIMode = SPI_TIMODE_DISABLE,
    .CRCCalculation = SPI_CRCCALCULATION_DISABLE,
    .CRCPolynomial = 10,
};

}  // namespace talvik_settings
