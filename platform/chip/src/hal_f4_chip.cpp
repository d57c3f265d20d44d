// Chip backend of the STM32F4 HAL: the operations the flight-board firmware
// calls, at register level on the STM32F411 (RM0383), with the semantics
// the host backend keeps too. The tick and NVIC part is shared with the
// other chip (hal_common_chip.cpp); the clock enables and the regulator
// voltage scaling are register set-ups in the HAL header itself.
//
// HAL_Init turns on the flash accelerator (prefetch, instruction and data
// caches). The oscillator configuration starts or stops HSE (none is fitted
// on the flight board, so asking for it times out), turns HSI on with its
// trim, and retunes the PLL only when asked to (PLL_NONE leaves it alone).
// The bus clock configuration raises the flash wait states before a faster
// clock runs and lowers them after, holds both APB dividers at /16 across a
// switch so that no bus runs faster than allowed, then recomputes
// SystemCoreClock and restarts the tick on it. Every wait is bounded by the
// HAL tick. Register values come from the encoders in stm32f4_fields.hpp.
#include "chip_support.hpp"
#include "platform_hal.h"
#include "stm32f4_fields.hpp"
#include "stm32f4_layout.hpp"

namespace {

uint32_t pll_input_hz(uint32_t pll_source) { return pll_source == RCC_PLLSOURCE_HSE ? HSE_VALUE : HSI_VALUE; }

// What the clock sequences of chip_support.hpp need to know of the F411's RCC.
struct F4Clocks {
  static bool runs_core(uint32_t source) { return f4::sws_source(RCC->CFGR) == source; }
  static bool pll_from_hse() { return (RCC->PLLCFGR & RCC_PLLCFGR_PLLSRC) != 0U; }
  // The low-speed oscillators are not carried out (they feed the RTC and the
  // watchdog, which this board does not use), nor PLL settings it cannot
  // lock to; such a request is refused before anything changes.
  static bool refuses(const RCC_OscInitTypeDef& osc) {
    if ((osc.OscillatorType & (RCC_OSCILLATORTYPE_LSE | RCC_OSCILLATORTYPE_LSI)) != 0U) return true;
    return osc.PLL.PLLState == RCC_PLL_ON && !f4::pll_settings_valid(osc.PLL, pll_input_hz(osc.PLL.PLLSource));
  }
  static void hsi_on(uint32_t trim) { RCC->CR = f4::cr_hsi_on(RCC->CR, trim); }
  // PLLCFGR may only change while the PLL is off.
  static void configure_pll(const RCC_OscInitTypeDef& osc) { RCC->PLLCFGR = f4::pllcfgr_with(RCC->PLLCFGR, osc.PLL); }
  // A core clock the flash cannot keep up with at the given wait states
  // would read wrong instructions: such a request is refused up front.
  static bool refuses(const RCC_ClkInitTypeDef& clk, uint32_t latency) {
    const bool sysclk = (clk.ClockType & RCC_CLOCKTYPE_SYSCLK) != 0U;
    if (sysclk && clk.SYSCLKSource > RCC_SYSCLKSOURCE_PLLCLK) return true;
    const uint32_t source = sysclk ? clk.SYSCLKSource : f4::sws_source(RCC->CFGR);
    const uint32_t hpre = (clk.ClockType & RCC_CLOCKTYPE_HCLK) != 0U ? clk.AHBCLKDivider & RCC_CFGR_HPRE_Msk
                                                                     : RCC->CFGR & RCC_CFGR_HPRE_Msk;
    const uint32_t new_hclk_hz =
        f4::source_hz(source, RCC->PLLCFGR, HSE_VALUE, HSI_VALUE) >> AHBPrescTable[hpre >> RCC_CFGR_HPRE_Pos];
    return latency < f4::flash_latency_for(new_hclk_hz);
  }
  static uint32_t ppre2(uint32_t divider) { return f4::ppre2_from_hclk_div(divider); }
};

}  // namespace

extern "C" {

// ------------------------------------------------------------------- init --

HAL_StatusTypeDef HAL_Init(void) {
  FLASH->ACR = f4::flash_acr_accelerator_on(FLASH->ACR);
  return chip::start_tick_and_msp();
}

// -------------------------------------------------------------------- RCC --

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct) {
  return chip::configure_oscillators<F4Clocks>(RCC_OscInitStruct);
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency) {
  return chip::configure_bus_clocks<F4Clocks>(RCC_ClkInitStruct, FLatency);
}

uint32_t HAL_RCC_GetSysClockFreq(void) { return f4::sysclk_hz(RCC->CFGR, RCC->PLLCFGR, HSE_VALUE, HSI_VALUE); }

}  // extern "C"
