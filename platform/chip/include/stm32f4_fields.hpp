// Register values of the STM32F411 as the chip backend programs them,
// computed from the HAL's settings by small constexpr functions, one per
// field layout of RM0383. The backend itself only loads and stores the
// results; the host tests in tests/chip pin every encoding down.
#pragma once

#include <cstdint>

#include "stm32f4xx_hal.h"

namespace f4 {

// -------------------------------------------------------------- FLASH_ACR --

// The adaptive real-time accelerator in front of the flash: prefetch
// (PRFTEN, bit 8), instruction cache (ICEN, bit 9) and data cache (DCEN,
// bit 10). The cache reset bits ICRST and DCRST stay clear: a cache held in
// reset does not work.
constexpr uint32_t flash_acr_accelerator_on(uint32_t acr) {
  return (acr & ~(FLASH_ACR_ICRST | FLASH_ACR_DCRST)) | FLASH_ACR_PRFTEN | FLASH_ACR_ICEN | FLASH_ACR_DCEN;
}

// Wait states the flash needs at a given HCLK with the supply at 2.7 to
// 3.6 V, as on this board: 0 up to 30 MHz, 1 up to 64 MHz, 2 up to 90 MHz,
// 3 up to the part's 100 MHz (RM0383, relation between CPU clock and flash
// read time).
constexpr uint32_t flash_latency_for(uint32_t hclk_hz) {
  return hclk_hz <= 30'000'000U ? 0U : hclk_hz <= 64'000'000U ? 1U : hclk_hz <= 90'000'000U ? 2U : 3U;
}

// ----------------------------------------------------------------- RCC_CR --

// HSI on with the trim value HSITRIM[4:0] (bits 7:3) replaced; the factory
// calibration HSICAL above it is read-only.
constexpr uint32_t cr_hsi_on(uint32_t cr, uint32_t trim) {
  return (cr & ~RCC_CR_HSITRIM_Msk) | RCC_CR_HSION | ((trim << RCC_CR_HSITRIM_Pos) & RCC_CR_HSITRIM_Msk);
}

// ------------------------------------------------------------ RCC_PLLCFGR --

// PLLP: the HAL's divider 2, 4, 6 or 8 as the field value 0..3.
constexpr uint32_t pllp_field(uint32_t divider) { return (divider / 2U) - 1U; }
constexpr uint32_t pllp_divider(uint32_t field) { return (field + 1U) * 2U; }

constexpr uint32_t kPllcfgrFields =
    RCC_PLLCFGR_PLLM_Msk | RCC_PLLCFGR_PLLN_Msk | RCC_PLLCFGR_PLLP_Msk | RCC_PLLCFGR_PLLSRC | RCC_PLLCFGR_PLLQ_Msk;

// PLLCFGR with source, M, N, P and Q replaced. The reserved bits keep the
// value they have: they must stay at their reset value, and bit 29 resets
// to 1 (PLLCFGR resets to 0x24003010).
constexpr uint32_t pllcfgr_with(uint32_t pllcfgr, const RCC_PLLInitTypeDef& pll) {
  return (pllcfgr & ~kPllcfgrFields) | (pll.PLLSource & RCC_PLLCFGR_PLLSRC) |
         ((pll.PLLM << RCC_PLLCFGR_PLLM_Pos) & RCC_PLLCFGR_PLLM_Msk) |
         ((pll.PLLN << RCC_PLLCFGR_PLLN_Pos) & RCC_PLLCFGR_PLLN_Msk) |
         ((pllp_field(pll.PLLP) << RCC_PLLCFGR_PLLP_Pos) & RCC_PLLCFGR_PLLP_Msk) |
         ((pll.PLLQ << RCC_PLLCFGR_PLLQ_Pos) & RCC_PLLCFGR_PLLQ_Msk);
}

// The VCO: input / M x N for N up to the field's 511, exact without a
// 64-bit division (input = q x M + r). 0 for M = 0 and for products beyond
// 32 bits, which no valid setting reaches.
constexpr uint32_t pll_vco_hz(uint32_t input_hz, uint32_t m, uint32_t n) {
  if (m == 0U) return 0U;
  const uint64_t vco = static_cast<uint64_t>(input_hz / m) * n + (input_hz % m) * n / m;
  return vco > 0xFFFFFFFFU ? 0U : static_cast<uint32_t>(vco);
}

// What the PLL accepts (RM0383, RCC_PLLCFGR): M 2..63, N 50..432, P 2, 4, 6
// or 8, Q 2..15, a VCO input of 1 to 2 MHz and a VCO output of 100 to
// 432 MHz. Outside these the PLL may not lock, or lock at a frequency
// nothing downstream is rated for.
constexpr bool pll_settings_valid(const RCC_PLLInitTypeDef& pll, uint32_t input_hz) {
  const bool fields = pll.PLLM >= 2U && pll.PLLM <= 63U && pll.PLLN >= 50U && pll.PLLN <= 432U &&
                      (pll.PLLP == 2U || pll.PLLP == 4U || pll.PLLP == 6U || pll.PLLP == 8U) && pll.PLLQ >= 2U &&
                      pll.PLLQ <= 15U;
  if (!fields) return false;
  const uint32_t vco_in = input_hz / pll.PLLM;
  const uint32_t vco_out = pll_vco_hz(input_hz, pll.PLLM, pll.PLLN);
  return vco_in >= 1'000'000U && vco_in <= 2'000'000U && vco_out >= 100'000'000U && vco_out <= 432'000'000U;
}

// The PLL's system clock output from PLLCFGR: the VCO divided by P.
constexpr uint32_t pll_output_hz(uint32_t pllcfgr, uint32_t hse_hz, uint32_t hsi_hz) {
  const uint32_t input = (pllcfgr & RCC_PLLCFGR_PLLSRC) != 0U ? hse_hz : hsi_hz;
  const uint32_t m = (pllcfgr & RCC_PLLCFGR_PLLM_Msk) >> RCC_PLLCFGR_PLLM_Pos;
  const uint32_t n = (pllcfgr & RCC_PLLCFGR_PLLN_Msk) >> RCC_PLLCFGR_PLLN_Pos;
  const uint32_t p = pllp_divider((pllcfgr & RCC_PLLCFGR_PLLP_Msk) >> RCC_PLLCFGR_PLLP_Pos);
  return pll_vco_hz(input, m, n) / p;
}

// --------------------------------------------------------------- RCC_CFGR --

// The frequency of a system clock source (RCC_SYSCLKSOURCE_x); 0 for the
// switch value 11, which the STM32F411 does not have.
constexpr uint32_t source_hz(uint32_t source, uint32_t pllcfgr, uint32_t hse_hz, uint32_t hsi_hz) {
  switch (source) {
    case RCC_SYSCLKSOURCE_HSI:
      return hsi_hz;
    case RCC_SYSCLKSOURCE_HSE:
      return hse_hz;
    case RCC_SYSCLKSOURCE_PLLCLK:
      return pll_output_hz(pllcfgr, hse_hz, hsi_hz);
    default:
      return 0U;
  }
}

// The source the switch status SWS[1:0] reports, and the SWS value that
// reports `source` running.
constexpr uint32_t sws_source(uint32_t cfgr) { return (cfgr & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos; }
constexpr uint32_t sws_for(uint32_t source) { return (source << RCC_CFGR_SWS_Pos) & RCC_CFGR_SWS_Msk; }

// SYSCLK as the switch status reports it: a switch asked for (SW) but not
// yet done still reads as the old source.
constexpr uint32_t sysclk_hz(uint32_t cfgr, uint32_t pllcfgr, uint32_t hse_hz, uint32_t hsi_hz) {
  return source_hz(sws_source(cfgr), pllcfgr, hse_hz, hsi_hz);
}

// The PPRE2 field (bits 15:13) for an APB2 divider given in the PPRE1
// position (bits 12:10), as the RCC_HCLK_DIVx settings are.
constexpr uint32_t ppre2_from_hclk_div(uint32_t divider) { return (divider << 3) & RCC_CFGR_PPRE2_Msk; }

}  // namespace f4
