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

using chip::modify;
using chip::set_flash_latency;
using chip::set_hse;
using chip::wait_for;

namespace {

constexpr uint32_t kHsiTimeoutMs = 2;  // HSI starts within microseconds
constexpr uint32_t kPllTimeoutMs = 2;  // the PLL locks in a fraction of that
constexpr uint32_t kClockSwitchTimeoutMs = 5000;

constexpr uint32_t kPpreDiv16 = 7U;  // PPREx = 111: HCLK / 16

uint32_t running_source() { return f4::sws_source(RCC->CFGR); }

bool pll_runs_core() { return running_source() == RCC_SYSCLKSOURCE_PLLCLK; }

bool pll_from_hse() { return (RCC->PLLCFGR & RCC_PLLCFGR_PLLSRC) != 0U; }

uint32_t pll_input_hz(uint32_t pll_source) { return pll_source == RCC_PLLSOURCE_HSE ? HSE_VALUE : HSI_VALUE; }

uint32_t flash_latency() { return FLASH->ACR & FLASH_ACR_LATENCY_Msk; }

}  // namespace

extern "C" {

// ------------------------------------------------------------------- init --

HAL_StatusTypeDef HAL_Init(void) {
  FLASH->ACR = f4::flash_acr_accelerator_on(FLASH->ACR);
  HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
  if (HAL_InitTick(TICK_INT_PRIORITY) != HAL_OK) return HAL_ERROR;
  HAL_MspInit();
  return HAL_OK;
}

// -------------------------------------------------------------------- RCC --

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct) {
  if (RCC_OscInitStruct == nullptr) return HAL_ERROR;
  const RCC_OscInitTypeDef& osc = *RCC_OscInitStruct;

  // Requests this backend does not carry out are refused before anything
  // changes: the low-speed oscillators (they feed the RTC and the watchdog,
  // which this board does not use), and PLL settings it cannot lock to.
  if ((osc.OscillatorType & (RCC_OSCILLATORTYPE_LSE | RCC_OSCILLATORTYPE_LSI)) != 0U) return HAL_ERROR;
  if (osc.PLL.PLLState == RCC_PLL_ON && !f4::pll_settings_valid(osc.PLL, pll_input_hz(osc.PLL.PLLSource))) {
    return HAL_ERROR;
  }

  if ((osc.OscillatorType & RCC_OSCILLATORTYPE_HSE) != 0U) {
    const bool feeds_core = running_source() == RCC_SYSCLKSOURCE_HSE || (pll_runs_core() && pll_from_hse());
    if (feeds_core) {
      // The oscillator that runs the core stays as it is; it cannot be stopped.
      if ((RCC->CR & RCC_CR_HSERDY) != 0U && osc.HSEState == RCC_HSE_OFF) return HAL_ERROR;
    } else if (set_hse(osc.HSEState) != HAL_OK) {
      return HAL_TIMEOUT;
    }
  }

  if ((osc.OscillatorType & RCC_OSCILLATORTYPE_HSI) != 0U) {
    if (osc.HSIState != RCC_HSI_OFF) {
      // Trimming a running HSI is allowed, also while it runs the core.
      RCC->CR = f4::cr_hsi_on(RCC->CR, osc.HSICalibrationValue);
      if (wait_for(kHsiTimeoutMs, [] { return (RCC->CR & RCC_CR_HSIRDY) != 0U; }) != HAL_OK) return HAL_TIMEOUT;
    } else {
      const bool feeds_core = running_source() == RCC_SYSCLKSOURCE_HSI || (pll_runs_core() && !pll_from_hse());
      if (feeds_core) return HAL_ERROR;
      modify(RCC->CR, RCC_CR_HSION, 0U);
      if (wait_for(kHsiTimeoutMs, [] { return (RCC->CR & RCC_CR_HSIRDY) == 0U; }) != HAL_OK) return HAL_TIMEOUT;
    }
  }

  if (osc.PLL.PLLState != RCC_PLL_NONE) {
    if (pll_runs_core()) return HAL_ERROR;  // the PLL that runs the core cannot be retuned
    modify(RCC->CR, RCC_CR_PLLON, 0U);
    if (wait_for(kPllTimeoutMs, [] { return (RCC->CR & RCC_CR_PLLRDY) == 0U; }) != HAL_OK) return HAL_TIMEOUT;
    if (osc.PLL.PLLState == RCC_PLL_ON) {
      // PLLCFGR may only change while the PLL is off.
      RCC->PLLCFGR = f4::pllcfgr_with(RCC->PLLCFGR, osc.PLL);
      modify(RCC->CR, 0U, RCC_CR_PLLON);
      if (wait_for(kPllTimeoutMs, [] { return (RCC->CR & RCC_CR_PLLRDY) != 0U; }) != HAL_OK) return HAL_TIMEOUT;
    }
  }
  return HAL_OK;
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency) {
  if (RCC_ClkInitStruct == nullptr) return HAL_ERROR;
  const RCC_ClkInitTypeDef& clk = *RCC_ClkInitStruct;
  const bool sysclk = (clk.ClockType & RCC_CLOCKTYPE_SYSCLK) != 0U;
  const bool hclk = (clk.ClockType & RCC_CLOCKTYPE_HCLK) != 0U;
  const bool pclk1 = (clk.ClockType & RCC_CLOCKTYPE_PCLK1) != 0U;
  const bool pclk2 = (clk.ClockType & RCC_CLOCKTYPE_PCLK2) != 0U;
  if (sysclk && clk.SYSCLKSource > RCC_SYSCLKSOURCE_PLLCLK) return HAL_ERROR;

  // A core clock the flash cannot keep up with at the given wait states
  // would read wrong instructions: such a request is refused up front.
  const uint32_t source = sysclk ? clk.SYSCLKSource : running_source();
  const uint32_t hpre = hclk ? clk.AHBCLKDivider & RCC_CFGR_HPRE_Msk : RCC->CFGR & RCC_CFGR_HPRE_Msk;
  const uint32_t new_hclk_hz =
      f4::source_hz(source, RCC->PLLCFGR, HSE_VALUE, HSI_VALUE) >> AHBPrescTable[hpre >> RCC_CFGR_HPRE_Pos];
  if (FLatency < f4::flash_latency_for(new_hclk_hz)) return HAL_ERROR;

  // Wait states for a faster clock before it runs.
  if (FLatency > flash_latency() && set_flash_latency(FLatency) != HAL_OK) return HAL_ERROR;

  if (pclk1) modify(RCC->CFGR, RCC_CFGR_PPRE1_Msk, kPpreDiv16 << RCC_CFGR_PPRE1_Pos);
  if (pclk2) modify(RCC->CFGR, RCC_CFGR_PPRE2_Msk, kPpreDiv16 << RCC_CFGR_PPRE2_Pos);
  if (hclk) modify(RCC->CFGR, RCC_CFGR_HPRE_Msk, hpre);

  if (sysclk) {
    const uint32_t ready_bit = clk.SYSCLKSource == RCC_SYSCLKSOURCE_HSE      ? RCC_CR_HSERDY
                               : clk.SYSCLKSource == RCC_SYSCLKSOURCE_PLLCLK ? RCC_CR_PLLRDY
                                                                             : RCC_CR_HSIRDY;
    if ((RCC->CR & ready_bit) == 0U) return HAL_ERROR;
    modify(RCC->CFGR, RCC_CFGR_SW_Msk, clk.SYSCLKSource << RCC_CFGR_SW_Pos);
    if (wait_for(kClockSwitchTimeoutMs, [&clk] { return running_source() == clk.SYSCLKSource; }) != HAL_OK) {
      return HAL_TIMEOUT;
    }
  }

  // Fewer wait states only once the slower clock runs.
  if (FLatency < flash_latency() && set_flash_latency(FLatency) != HAL_OK) return HAL_ERROR;

  if (pclk1) modify(RCC->CFGR, RCC_CFGR_PPRE1_Msk, clk.APB1CLKDivider & RCC_CFGR_PPRE1_Msk);
  if (pclk2) modify(RCC->CFGR, RCC_CFGR_PPRE2_Msk, f4::ppre2_from_hclk_div(clk.APB2CLKDivider));

  SystemCoreClock = HAL_RCC_GetSysClockFreq() >> AHBPrescTable[(RCC->CFGR & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos];
  return HAL_InitTick(uwTickPrio);
}

uint32_t HAL_RCC_GetSysClockFreq(void) { return f4::sysclk_hz(RCC->CFGR, RCC->PLLCFGR, HSE_VALUE, HSI_VALUE); }

uint32_t HAL_RCC_GetHCLKFreq(void) { return SystemCoreClock; }

uint32_t HAL_RCC_GetPCLK1Freq(void) {
  return HAL_RCC_GetHCLKFreq() >> APBPrescTable[(RCC->CFGR & RCC_CFGR_PPRE1_Msk) >> RCC_CFGR_PPRE1_Pos];
}

uint32_t HAL_RCC_GetPCLK2Freq(void) {
  return HAL_RCC_GetHCLKFreq() >> APBPrescTable[(RCC->CFGR & RCC_CFGR_PPRE2_Msk) >> RCC_CFGR_PPRE2_Pos];
}

}  // extern "C"
