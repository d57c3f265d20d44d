// The register values the chip backend writes on the STM32F411, pinned to
// RM0383's field layouts: each expected value below is worked out from the
// manual's bit positions, not from the encoders. The register struct
// offsets and bus addresses are checked at compile time by the layout
// headers included here.
#include "platform/chip/include/stm32f4_fields.hpp"

#include <gtest/gtest.h>

#include "platform/chip/include/core_cm_layout.hpp"
#include "platform/chip/include/stm32f4_layout.hpp"

namespace {

// The bits the firmware and the backend name, where the manual puts them.
TEST(Stm32f4Bits, NamedBitsSitWhereTheManualPutsThem) {
  struct Case {
    const char* what;
    uint32_t value, expected;
  };
  const Case cases[] = {
      {"RCC_AHB1ENR GPIOAEN", RCC_AHB1ENR_GPIOAEN, 1U << 0},
      {"RCC_APB1ENR PWREN", RCC_APB1ENR_PWREN, 1U << 28},
      {"RCC_APB2ENR SYSCFGEN", RCC_APB2ENR_SYSCFGEN, 1U << 14},
      {"PWR_CR VOS scale 1", PWR_REGULATOR_VOLTAGE_SCALE1, 0b11U << 14},
      {"PWR_CR VOS scale 2", PWR_REGULATOR_VOLTAGE_SCALE2, 0b10U << 14},
      {"PWR_CR VOS scale 3", PWR_REGULATOR_VOLTAGE_SCALE3, 0b01U << 14},
      {"SCB_CPACR CP10 and CP11 full access", SCB_CPACR_CP10_CP11_FULL, 0x00F00000U},
      {"RCC_CR HSERDY", RCC_CR_HSERDY, 1U << 17},
      {"RCC_CR PLLRDY", RCC_CR_PLLRDY, 1U << 25},
      {"RCC_CFGR HPRE /2", RCC_SYSCLK_DIV2, 0b1000U << 4},
      {"RCC_CFGR PPRE1 /2", RCC_HCLK_DIV2, 0b100U << 10},
      {"HSI trim default, the middle of 0..31", RCC_HSICALIBRATION_DEFAULT, 16U},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value, c.expected) << c.what;
  }
}

// ------------------------------------------------------------------ flash --

TEST(Stm32f4Flash, AcceleratorTurnsOnPrefetchAndBothCaches) {
  // PRFTEN bit 8, ICEN bit 9, DCEN bit 10.
  EXPECT_EQ(f4::flash_acr_accelerator_on(0x00000000U), 0x00000700U) << "from reset";
  EXPECT_EQ(f4::flash_acr_accelerator_on(0x00000003U), 0x00000703U) << "the wait states stay";
  EXPECT_EQ(f4::flash_acr_accelerator_on(0x00001800U), 0x00000700U) << "caches released from reset";
}

TEST(Stm32f4Flash, WaitStatesForTheCoreClockAtThreeVolts) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {16'000'000U, 0},  // the flight board: HSI, no wait state
      {30'000'000U, 0}, {30'000'001U, 1}, {64'000'000U, 1},  {64'000'001U, 2},
      {90'000'000U, 2}, {90'000'001U, 3}, {100'000'000U, 3},
  };
  for (const auto& [hz, wait_states] : cases) {
    EXPECT_EQ(f4::flash_latency_for(hz), wait_states) << hz << " Hz";
  }
}

// -------------------------------------------------------------------- RCC --

// RCC_CR after reset with a factory calibration of 0x7A: HSICAL 0x7A
// (bits 15:8), HSITRIM 16 (bits 7:3), HSIRDY, HSION.
constexpr uint32_t kCrReset = 0x00007A83U;

TEST(Stm32f4Rcc, HsiTrimReplacesOnlyItsField) {
  struct Case {
    const char* what;
    uint32_t cr, trim, expected;
  };
  const Case cases[] = {
      {"the board's trim 16 is the reset value", kCrReset, 16, kCrReset},
      {"trim 0", kCrReset, 0, 0x00007A03U},
      {"trim 31", kCrReset, 31, 0x00007AFBU},
      {"trim beyond five bits", kCrReset, 32, 0x00007A03U},
      {"HSI off: switched on", 0x00007A80U, 16, 0x00007A81U},
      {"HSE and PLL bits stay", kCrReset | RCC_CR_HSEON | RCC_CR_HSERDY | RCC_CR_PLLON, 8, 0x01037A43U},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f4::cr_hsi_on(c.cr, c.trim), c.expected) << c.what;
  }
}

constexpr uint32_t kPllcfgrReset = 0x24003010U;  // M 16, N 192, P /2, HSI, Q 4, reserved bit 29 set

RCC_PLLInitTypeDef pll(uint32_t source, uint32_t m, uint32_t n, uint32_t p, uint32_t q) {
  RCC_PLLInitTypeDef init{};
  init.PLLState = RCC_PLL_ON;
  init.PLLSource = source;
  init.PLLM = m;
  init.PLLN = n;
  init.PLLP = p;
  init.PLLQ = q;
  return init;
}

TEST(Stm32f4Rcc, PllConfigurationRegister) {
  // PLLM bits 5:0, PLLN bits 14:6, PLLP bits 17:16 (/2 = 00 .. /8 = 11),
  // PLLSRC bit 22, PLLQ bits 27:24; bit 29 kept.
  EXPECT_EQ(f4::pllcfgr_with(kPllcfgrReset, pll(RCC_PLLSOURCE_HSE, 25, 200, 2, 4)),
            (1U << 29) | (4U << 24) | (1U << 22) | (0U << 16) | (200U << 6) | 25U);
  EXPECT_EQ(f4::pllcfgr_with(kPllcfgrReset, pll(RCC_PLLSOURCE_HSI, 8, 96, 8, 2)),
            (1U << 29) | (2U << 24) | (3U << 16) | (96U << 6) | 8U);
  EXPECT_EQ(f4::pllcfgr_with(0U, pll(RCC_PLLSOURCE_HSI, 16, 192, 4, 4)), (4U << 24) | (1U << 16) | (192U << 6) | 16U);
}

TEST(Stm32f4Rcc, PllSettingsInsideTheirRanges) {
  struct Case {
    const char* what;
    uint32_t input_hz;
    RCC_PLLInitTypeDef pll;
    bool valid;
  };
  constexpr uint32_t kHsi = 16'000'000U, kHse = 25'000'000U;
  const Case cases[] = {
      {"HSI/8 x100 /2: 2 MHz in, 200 MHz VCO", kHsi, pll(RCC_PLLSOURCE_HSI, 8, 100, 2, 4), true},
      {"HSE/25 x432: the VCO's top", kHse, pll(RCC_PLLSOURCE_HSE, 25, 432, 4, 9), true},
      {"HSE/25 x100: the VCO's bottom", kHse, pll(RCC_PLLSOURCE_HSE, 25, 100, 2, 4), true},
      {"VCO below 100 MHz", kHse, pll(RCC_PLLSOURCE_HSE, 25, 99, 2, 4), false},
      {"VCO above 432 MHz", kHsi, pll(RCC_PLLSOURCE_HSI, 8, 432, 2, 9), false},
      {"VCO input below 1 MHz", kHsi, pll(RCC_PLLSOURCE_HSI, 32, 400, 2, 9), false},
      {"VCO input above 2 MHz", kHsi, pll(RCC_PLLSOURCE_HSI, 4, 100, 2, 4), false},
      {"M 1", kHsi, pll(RCC_PLLSOURCE_HSI, 1, 100, 2, 4), false},
      {"M 64", kHsi, pll(RCC_PLLSOURCE_HSI, 64, 100, 2, 4), false},
      {"N 49", kHsi, pll(RCC_PLLSOURCE_HSI, 8, 49, 2, 4), false},
      {"N 433", kHsi, pll(RCC_PLLSOURCE_HSI, 16, 433, 2, 9), false},
      {"P 3", kHsi, pll(RCC_PLLSOURCE_HSI, 8, 100, 3, 4), false},
      {"P 0", kHsi, pll(RCC_PLLSOURCE_HSI, 8, 100, 0, 4), false},
      {"Q 1", kHsi, pll(RCC_PLLSOURCE_HSI, 8, 100, 2, 1), false},
      {"Q 16", kHsi, pll(RCC_PLLSOURCE_HSI, 8, 100, 2, 16), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f4::pll_settings_valid(c.pll, c.input_hz), c.valid) << c.what;
  }
}

TEST(Stm32f4Rcc, PllVcoIsExactWithoutOverflow) {
  EXPECT_EQ(f4::pll_vco_hz(25'000'000U, 12, 100), 208'333'333U);  // 25 MHz x 100 / 12, rounded down
  EXPECT_EQ(f4::pll_vco_hz(16'000'000U, 16, 192), 192'000'000U);
  EXPECT_EQ(f4::pll_vco_hz(16'000'000U, 7, 192), 438'857'142U);  // 16 MHz / 7 first would give 438 857 088
  EXPECT_EQ(f4::pll_vco_hz(16'000'000U, 0, 192), 0U) << "M 0 divides by nothing";
  EXPECT_EQ(f4::pll_vco_hz(25'000'000U, 2, 511), 0U) << "beyond 32 bits";
}

TEST(Stm32f4Rcc, SystemClockFromTheSwitchStatus) {
  constexpr uint32_t kSwsHse = 0b01U << 2, kSwsPll = 0b10U << 2;
  const uint32_t hse_25_200_2 = f4::pllcfgr_with(kPllcfgrReset, pll(RCC_PLLSOURCE_HSE, 25, 200, 2, 4));
  const uint32_t hsi_8_84_2 = f4::pllcfgr_with(kPllcfgrReset, pll(RCC_PLLSOURCE_HSI, 8, 84, 2, 4));
  const uint32_t hsi_16_192_6 = f4::pllcfgr_with(kPllcfgrReset, pll(RCC_PLLSOURCE_HSI, 16, 192, 6, 4));
  const uint32_t hsi_7_192_4 = f4::pllcfgr_with(kPllcfgrReset, pll(RCC_PLLSOURCE_HSI, 7, 192, 4, 4));
  const uint32_t hsi_13_150_6 = f4::pllcfgr_with(kPllcfgrReset, pll(RCC_PLLSOURCE_HSI, 13, 150, 6, 4));
  struct Case {
    const char* what;
    uint32_t cfgr, pllcfgr, hz;
  };
  const Case cases[] = {
      {"reset: HSI", 0U, kPllcfgrReset, 16'000'000U},
      {"HSE", kSwsHse, kPllcfgrReset, 25'000'000U},
      {"PLL at its reset settings: HSI/16 x192 /2", kSwsPll, kPllcfgrReset, 96'000'000U},
      {"PLL from HSE/25 x200 /2", kSwsPll, hse_25_200_2, 100'000'000U},
      {"PLL from HSI/8 x84 /2", kSwsPll, hsi_8_84_2, 84'000'000U},
      {"PLL from HSI/16 x192 /6", kSwsPll, hsi_16_192_6, 32'000'000U},
      // M not dividing 16 MHz: floor(16 MHz x N / (M x P)), not 16 MHz / M first.
      {"PLL from HSI/7 x192 /4", kSwsPll, hsi_7_192_4, 109'714'285U},
      {"PLL from HSI/13 x150 /6", kSwsPll, hsi_13_150_6, 30'769'230U},
      {"PLL with M 0", kSwsPll, kPllcfgrReset & ~RCC_PLLCFGR_PLLM_Msk, 0U},
      {"switch status 11, which this part lacks", 0b11U << 2, kPllcfgrReset, 0U},
      {"a switch asked for but not done yet reads as HSI", 0b10U /* SW only */, hse_25_200_2, 16'000'000U},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f4::sysclk_hz(c.cfgr, c.pllcfgr, HSE_VALUE, HSI_VALUE), c.hz) << c.what;
  }
  EXPECT_EQ(f4::sws_for(RCC_SYSCLKSOURCE_PLLCLK), kSwsPll);
  EXPECT_EQ(f4::sws_source(kSwsHse | 0b10U), RCC_SYSCLKSOURCE_HSE);
}

TEST(Stm32f4Rcc, Apb2DividerMovesToThePpre2Field) {
  EXPECT_EQ(f4::ppre2_from_hclk_div(RCC_HCLK_DIV1), 0U);  // the flight board: PCLK2 = HCLK
  EXPECT_EQ(f4::ppre2_from_hclk_div(RCC_HCLK_DIV2), 0b100U << 13);
  EXPECT_EQ(f4::ppre2_from_hclk_div(0b111U << 10), 0b111U << 13);
}

}  // namespace
