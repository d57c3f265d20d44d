// The register values the chip backend writes on the STM32F103, pinned to
// RM0008's field layouts: each expected value below is worked out from the
// manual's bit positions, not from the encoders. The register struct
// offsets are checked at compile time by the layout headers included here.
#include "platform/chip/include/stm32f1_fields.hpp"

#include <gtest/gtest.h>

#include "platform/chip/include/core_cm_layout.hpp"
#include "platform/chip/include/stm32f1_layout.hpp"
#include "tests/support/talvik_settings.hpp"

namespace {

// ------------------------------------------------------------------- GPIO --

struct PinCase {
  const char* what;
  uint32_t mode, pull, speed;
  uint32_t bits;  // CNF[1:0] MODE[1:0]
};

TEST(Stm32f1Gpio, PinConfigurationBitsForEveryMode) {
  const PinCase cases[] = {
      {"output push-pull 2 MHz", GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0b0010},
      {"output open-drain 10 MHz", GPIO_MODE_OUTPUT_OD, GPIO_NOPULL, GPIO_SPEED_FREQ_MEDIUM, 0b0101},
      {"alternate push-pull 50 MHz", GPIO_MODE_AF_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_HIGH, 0b1011},
      {"alternate open-drain 50 MHz", GPIO_MODE_AF_OD, GPIO_NOPULL, GPIO_SPEED_FREQ_HIGH, 0b1111},
      {"input floating", GPIO_MODE_INPUT, GPIO_NOPULL, 0, 0b0100},
      {"input pull-up", GPIO_MODE_INPUT, GPIO_PULLUP, 0, 0b1000},
      {"input pull-down", GPIO_MODE_INPUT, GPIO_PULLDOWN, 0, 0b1000},
      {"analog", GPIO_MODE_ANALOG, GPIO_NOPULL, 0, 0b0000},
      {"output without a speed stays an output", GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, 0, 0b0010},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f1::gpio_pin_config(c.mode, c.pull, c.speed), c.bits) << c.what;
  }
}

// The transmitter's pin map applied to the reset values (every pin a
// floating input, 0x44444444) gives these configuration registers.
TEST(Stm32f1Gpio, TransmitterPinMapFromReset) {
  constexpr uint32_t kReset = 0x44444444U;
  const auto apply = [](uint32_t cr, std::initializer_list<uint32_t> pins, uint32_t mode, uint32_t speed) {
    for (uint32_t pin : pins) cr = f1::gpio_cr_with_pin(cr, pin, f1::gpio_pin_config(mode, GPIO_NOPULL, speed));
    return cr;
  };
  // PA9 USART1 TX alternate push-pull 50 MHz, PA10 RX floating input.
  uint32_t pa_crh = apply(kReset, {9}, GPIO_MODE_AF_PP, GPIO_SPEED_FREQ_HIGH);
  pa_crh = apply(pa_crh, {10}, GPIO_MODE_INPUT, 0);
  EXPECT_EQ(pa_crh, 0x444444B4U);
  // PB0, PB1 analog (ADC1 channels 8 and 9).
  EXPECT_EQ(apply(kReset, {0, 1}, GPIO_MODE_ANALOG, 0), 0x44444400U);
  // PB12, PB14 outputs 2 MHz (D/C, reset), then PB13, PB15 SPI2 alternate 50 MHz.
  uint32_t pb_crh = apply(kReset, {12, 14}, GPIO_MODE_OUTPUT_PP, GPIO_SPEED_FREQ_LOW);
  pb_crh = apply(pb_crh, {13, 15}, GPIO_MODE_AF_PP, GPIO_SPEED_FREQ_HIGH);
  EXPECT_EQ(pb_crh, 0xB2B24444U);
  // PC14 output 2 MHz.
  EXPECT_EQ(apply(kReset, {14}, GPIO_MODE_OUTPUT_PP, GPIO_SPEED_FREQ_LOW), 0x42444444U);
}

TEST(Stm32f1Gpio, BsrrSetsInTheLowHalfAndResetsInTheHighHalf) {
  EXPECT_EQ(f1::gpio_bsrr(GPIO_PIN_12 | GPIO_PIN_14, false), 0x50000000U);
  EXPECT_EQ(f1::gpio_bsrr(GPIO_PIN_12, true), 0x00001000U);
  EXPECT_EQ(f1::gpio_bsrr(GPIO_PIN_15, false), 0x80000000U);
  EXPECT_EQ(f1::gpio_bsrr(GPIO_PIN_All, true), 0x0000FFFFU);
}

// -------------------------------------------------------------------- RCC --

TEST(Stm32f1Rcc, PllMultiplierField) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0x0, 2}, {0x7, 9}, {0xD, 15}, {0xE, 16}, {0xF, 16}};
  for (const auto& [field, multiplier] : cases) {
    EXPECT_EQ(f1::pll_multiplier(field << 18), multiplier) << "PLLMUL " << field;
  }
  EXPECT_EQ(RCC_PLL_MUL9, 0x7U << 18);
}

TEST(Stm32f1Rcc, SystemClockFromTheSwitchStatus) {
  constexpr uint32_t kSwsHse = 0b01U << 2, kSwsPll = 0b10U << 2;
  constexpr uint32_t kMul9 = 0x7U << 18, kMul16 = 0xEU << 18;
  constexpr uint32_t kPllSrcHse = 1U << 16, kPllXtpre = 1U << 17;
  struct Case {
    const char* what;
    uint32_t cfgr, hz;
  };
  const Case cases[] = {
      {"reset: HSI", 0U, 8'000'000U},
      {"HSE", kSwsHse, 8'000'000U},
      {"PLL from HSE x9 (the transmitter)", kSwsPll | kPllSrcHse | kMul9, 72'000'000U},
      {"PLL from HSE/2 x9", kSwsPll | kPllSrcHse | kPllXtpre | kMul9, 36'000'000U},
      {"PLL from HSI/2 x16", kSwsPll | kMul16, 64'000'000U},
      {"a switch asked for but not done yet reads as HSI", 0b10U /* SW only */ | kPllSrcHse | kMul9, 8'000'000U},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f1::sysclk_hz(c.cfgr, HSE_VALUE, HSI_VALUE), c.hz) << c.what;
  }
  EXPECT_EQ(f1::sws_for(RCC_SYSCLKSOURCE_PLLCLK), kSwsPll);
}

TEST(Stm32f1Rcc, Apb2DividerMovesToThePpre2Field) {
  EXPECT_EQ(f1::ppre2_from_hclk_div(RCC_HCLK_DIV1), 0U);
  EXPECT_EQ(f1::ppre2_from_hclk_div(RCC_HCLK_DIV2), 0b100U << 11);
  EXPECT_EQ(f1::ppre2_from_hclk_div(RCC_HCLK_DIV4), 0b101U << 11);
  EXPECT_EQ(RCC_HCLK_DIV2, 0b100U << 8);  // APB1 /2 for the transmitter's 36 MHz PCLK1
  EXPECT_EQ(RCC_ADCPCLK2_DIV6, 0b10U << 14);
}

// -------------------------------------------------------------------- ADC --

TEST(Stm32f1Adc, TransmitterControlRegisters) {
  const ADC_InitTypeDef& init = talvik_settings::kStickAdc;
  // CR1: SCAN (bit 8), DISCEN (bit 11), DISCNUM 000 = one conversion per trigger.
  EXPECT_EQ(f1::adc_cr1(init), (1U << 8) | (1U << 11));
  // CR2: EXTSEL 111 = SWSTART (bits 19:17), EXTTRIG (bit 20); right-aligned, single; ADON left to Start.
  EXPECT_EQ(f1::adc_cr2(init), (0b111U << 17) | (1U << 20));
  // SQR1: L = 0001, two ranks.
  EXPECT_EQ(f1::adc_sqr1_length(init.NbrOfConversion), 1U << 20);
}

TEST(Stm32f1Adc, ControlRegisterVariants) {
  ADC_InitTypeDef init = talvik_settings::kStickAdc;
  init.NbrOfDiscConversion = 8;
  EXPECT_EQ(f1::adc_cr1(init), (1U << 8) | (1U << 11) | (0b111U << 13));
  init.DiscontinuousConvMode = DISABLE;
  init.ScanConvMode = ADC_SCAN_DISABLE;
  EXPECT_EQ(f1::adc_cr1(init), 0U);
  init.ContinuousConvMode = ENABLE;
  init.DataAlign = ADC_DATAALIGN_LEFT;
  EXPECT_EQ(f1::adc_cr2(init), (1U << 1) | (1U << 11) | (0b111U << 17) | (1U << 20));
  EXPECT_EQ(f1::adc_sqr1_length(16), 0xFU << 20);
}

TEST(Stm32f1Adc, RankAndSampleTimeFieldPlaces) {
  using R = f1::AdcRegister;
  struct Case {
    uint32_t number;
    R reg;
    uint32_t shift;
  };
  const Case ranks[] = {{1, R::kSQR3, 0},   {2, R::kSQR3, 5},  {6, R::kSQR3, 25}, {7, R::kSQR2, 0},
                        {12, R::kSQR2, 25}, {13, R::kSQR1, 0}, {16, R::kSQR1, 15}};
  for (const auto& c : ranks) {
    const f1::AdcField field = f1::adc_rank_field(c.number);
    EXPECT_EQ(field.reg, c.reg) << "rank " << c.number;
    EXPECT_EQ(field.shift, c.shift) << "rank " << c.number;
    EXPECT_EQ(field.mask, 0x1FU);
  }
  const Case channels[] = {
      {0, R::kSMPR2, 0}, {8, R::kSMPR2, 24}, {9, R::kSMPR2, 27}, {10, R::kSMPR1, 0}, {17, R::kSMPR1, 21}};
  for (const auto& c : channels) {
    const f1::AdcField field = f1::adc_sample_time_field(c.number);
    EXPECT_EQ(field.reg, c.reg) << "channel " << c.number;
    EXPECT_EQ(field.shift, c.shift) << "channel " << c.number;
    EXPECT_EQ(field.mask, 7U);
  }
}

// Rank 1 channel 9 and rank 2 channel 8, both at 239.5 cycles, from reset.
TEST(Stm32f1Adc, TransmitterSequenceAndSampleTimes) {
  uint32_t sqr3 = 0;
  sqr3 = f1::field_with(sqr3, f1::adc_rank_field(ADC_REGULAR_RANK_1), ADC_CHANNEL_9);
  sqr3 = f1::field_with(sqr3, f1::adc_rank_field(ADC_REGULAR_RANK_2), ADC_CHANNEL_8);
  EXPECT_EQ(sqr3, 9U | (8U << 5));
  uint32_t smpr2 = 0;
  smpr2 = f1::field_with(smpr2, f1::adc_sample_time_field(ADC_CHANNEL_9), ADC_SAMPLETIME_239CYCLES_5);
  smpr2 = f1::field_with(smpr2, f1::adc_sample_time_field(ADC_CHANNEL_8), ADC_SAMPLETIME_239CYCLES_5);
  EXPECT_EQ(smpr2, (7U << 27) | (7U << 24));
  // A later rank replaces only its own field.
  EXPECT_EQ(f1::field_with(0xFFFFFFFFU, f1::adc_rank_field(2), 0), 0xFFFFFFFFU & ~(0x1FU << 5));
}

// tSTAB is 1 us; every loop takes at least one core cycle.
TEST(Stm32f1Adc, StabilisationLoopsCoverOneMicrosecond) {
  for (uint32_t hz : {8'000'000U, 16'000'000U, 72'000'000U}) {
    EXPECT_GE(f1::adc_stabilisation_loops(hz), hz / 1'000'000U) << hz;
  }
  EXPECT_GE(f1::adc_stabilisation_loops(0), 1U);
}

// -------------------------------------------------------------------- SPI --

TEST(Stm32f1Spi, ControlRegisterForEachSetting) {
  const SPI_InitTypeDef& panel = talvik_settings::kPanelLink;
  // MSTR (bit 2), SSI (bit 8), SSM (bit 9); BR 000 = PCLK/2; SPE left to the first transfer.
  EXPECT_EQ(f1::spi_cr1(panel), (1U << 2) | (1U << 8) | (1U << 9));

  struct Case {
    const char* what;
    void (*change)(SPI_InitTypeDef&);
    uint32_t added;
  };
  const Case cases[] = {
      {"clock idles high", [](SPI_InitTypeDef& i) { i.CLKPolarity = SPI_POLARITY_HIGH; }, 1U << 1},
      {"second edge", [](SPI_InitTypeDef& i) { i.CLKPhase = SPI_PHASE_2EDGE; }, 1U << 0},
      {"LSB first", [](SPI_InitTypeDef& i) { i.FirstBit = SPI_FIRSTBIT_LSB; }, 1U << 7},
      {"16-bit frames", [](SPI_InitTypeDef& i) { i.DataSize = SPI_DATASIZE_16BIT; }, 1U << 11},
      {"PCLK/256", [](SPI_InitTypeDef& i) { i.BaudRatePrescaler = SPI_BAUDRATEPRESCALER_256; }, 0b111U << 3},
      {"CRC on", [](SPI_InitTypeDef& i) { i.CRCCalculation = 1U << 13; }, 1U << 13},
  };
  for (const auto& c : cases) {
    SPI_InitTypeDef init = panel;
    c.change(init);
    EXPECT_EQ(f1::spi_cr1(init), f1::spi_cr1(panel) | c.added) << c.what;
  }
}

// ------------------------------------------------------------------ USART --

TEST(Stm32f1Usart, BaudRateRegister) {
  struct Case {
    uint32_t pclk, baud, brr;
  };
  const Case cases[] = {
      {72'000'000U, 115'200U, 0x271U},    // USARTDIV 39.0625: mantissa 39, fraction 1/16 (PCLK2, the transmitter)
      {36'000'000U, 9'600U, 0xEA6U},      // 234.375: mantissa 234, fraction 6/16
      {8'000'000U, 115'200U, 0x045U},     // 69.44 rounds down to 69
      {330U, 20U, 0x011U},                // 16.5: a half rounds up
      {72'000'000U, 4'500'000U, 0x010U},  // USARTDIV 1.0, the fastest rate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f1::usart_brr(c.pclk, c.baud), c.brr) << c.pclk << " Hz / " << c.baud << " baud";
  }
  // No divider gives these: baud 0, a rate above PCLK/16, a rate that needs USARTDIV above 4095.9375.
  EXPECT_EQ(f1::usart_brr(72'000'000U, 0U), 0U);
  EXPECT_EQ(f1::usart_brr(8'000'000U, 1'000'000U), 0U);
  EXPECT_EQ(f1::usart_brr(72'000'000U, 1'000U), 0U);
}

TEST(Stm32f1Usart, ControlRegisters) {
  UART_InitTypeDef link{};  // the transmitter's USART1: 8N1, TX and RX, no flow control
  link.BaudRate = 115200;
  link.Mode = UART_MODE_TX_RX;
  EXPECT_EQ(f1::usart_cr1(link), (1U << 3) | (1U << 2));  // TE, RE; UE set last by the backend
  EXPECT_EQ(f1::usart_cr2(link), 0U);                     // one stop bit
  EXPECT_EQ(f1::usart_cr3(link), 0U);

  link.WordLength = 1U << 12;            // 9 data bits
  link.Parity = (1U << 10) | (1U << 9);  // odd parity
  link.StopBits = 2U << 12;              // two stop bits
  link.HwFlowCtl = 3U << 8;              // RTS and CTS
  EXPECT_EQ(f1::usart_cr1(link), (1U << 12) | (1U << 10) | (1U << 9) | (1U << 3) | (1U << 2));
  EXPECT_EQ(f1::usart_cr2(link), 2U << 12);
  EXPECT_EQ(f1::usart_cr3(link), 3U << 8);
}

}  // namespace
