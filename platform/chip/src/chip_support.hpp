// What the chip backend's operations share: the one way they wait for the
// hardware, the read-modify-write of a register, the rest of HAL_Init, and
// the oscillator, flash and clock switch sequences that are the same on both
// chips. Compiled against each family's HAL header, whose register names are
// the same for these steps.
#pragma once

#include <cstdint>

#include "platform_hal.h"

namespace chip {

// The polls of a busy wait, from here to the end of the scope: `ready` or a
// loop reads one register again and again (platform_poll_begin).
class Polling {
 public:
  Polling() { platform_poll_begin(); }
  ~Polling() { platform_poll_end(); }
  Polling(const Polling&) = delete;
  Polling& operator=(const Polling&) = delete;
};

// Polls `ready` until it holds or more than `timeout_ms` HAL ticks have
// passed since `start`, as every HAL time-out counts. HAL_MAX_DELAY waits for
// ever; a time-out of 0 gives one look.
template <typename Ready>
HAL_StatusTypeDef wait_since(uint32_t start, uint32_t timeout_ms, Ready ready) {
  const Polling polling;
  while (!ready()) {
    // Unsigned difference: correct across the wrap of the 32-bit tick.
    if (timeout_ms != HAL_MAX_DELAY && (timeout_ms == 0U || (uwTick - start) > timeout_ms)) return HAL_TIMEOUT;
  }
  return HAL_OK;
}

// The same, counting from now.
template <typename Ready>
HAL_StatusTypeDef wait_for(uint32_t timeout_ms, Ready ready) {
  return wait_since(uwTick, timeout_ms, ready);
}

// Read-modify-write of a register field, ending in one store.
inline void modify(platform_reg32_t& reg, uint32_t clear, uint32_t set) { reg = (reg & ~clear) | set; }

// HSEBYP may only change while the oscillator is off (RCC_CR in both
// reference manuals), so a change of state stops it first and then starts it
// as asked.
inline HAL_StatusTypeDef set_hse(uint32_t state) {
  modify(RCC->CR, RCC_CR_HSEON, 0U);
  if (wait_for(HSE_STARTUP_TIMEOUT, [] { return (RCC->CR & RCC_CR_HSERDY) == 0U; }) != HAL_OK) return HAL_TIMEOUT;
  modify(RCC->CR, RCC_CR_HSEBYP, state & RCC_CR_HSEBYP);
  if ((state & RCC_CR_HSEON) == 0U) return HAL_OK;
  modify(RCC->CR, 0U, RCC_CR_HSEON);
  return wait_for(HSE_STARTUP_TIMEOUT, [] { return (RCC->CR & RCC_CR_HSERDY) != 0U; });
}

// The new wait states are in force once LATENCY reads back as written.
inline HAL_StatusTypeDef set_flash_latency(uint32_t latency) {
  modify(FLASH->ACR, FLASH_ACR_LATENCY_Msk, latency & FLASH_ACR_LATENCY_Msk);
  return (FLASH->ACR & FLASH_ACR_LATENCY_Msk) == latency ? HAL_OK : HAL_ERROR;
}

// The rest of HAL_Init, after the family's flash set-up: four bits of
// pre-emption priority and none of sub-priority, the tick at its priority,
// then the firmware's system Msp. A tick that cannot start is an error.
inline HAL_StatusTypeDef start_tick_and_msp() {
  HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
  if (HAL_InitTick(TICK_INT_PRIORITY) != HAL_OK) return HAL_ERROR;
  HAL_MspInit();
  return HAL_OK;
}

inline uint32_t flash_latency() { return FLASH->ACR & FLASH_ACR_LATENCY_Msk; }

// The oscillator and bus clock sequences of HAL_RCC_OscConfig and
// HAL_RCC_ClockConfig, the same on both families. What differs is in
// `Family`, a struct of static functions:
//   runs_core(source)       SYSCLK runs from `source` (RCC_SYSCLKSOURCE_x)
//   pll_from_hse()          the PLL's input is HSE
//   refuses(osc)            an oscillator request this backend does not carry out
//   hsi_on(trim)            HSI on with that trim, also while it runs the core
//   configure_pll(osc)      the PLL's source and factors, written while it is off
//   refuses(clk, latency)   a bus clock request refused before anything changes
//   ppre2(divider)          the PPRE2 field for an RCC_HCLK_DIVx setting
// A null request is an error, as in every HAL entry point. Inlined into the
// one entry point that uses each, so the image holds each sequence once.
template <typename Family>
[[gnu::always_inline]] inline HAL_StatusTypeDef configure_oscillators(const RCC_OscInitTypeDef* request) {
  constexpr uint32_t kHsiTimeoutMs = 2;  // HSI starts within microseconds
  constexpr uint32_t kPllTimeoutMs = 2;  // the PLL locks within 200 us
  if (request == nullptr) return HAL_ERROR;
  const RCC_OscInitTypeDef& osc = *request;
  if (Family::refuses(osc)) return HAL_ERROR;
  const bool pll_runs_core = Family::runs_core(RCC_SYSCLKSOURCE_PLLCLK);

  if ((osc.OscillatorType & RCC_OSCILLATORTYPE_HSE) != 0U) {
    const bool feeds_core = Family::runs_core(RCC_SYSCLKSOURCE_HSE) || (pll_runs_core && Family::pll_from_hse());
    if (feeds_core) {
      // The oscillator that runs the core stays as it is; it cannot be stopped.
      if ((RCC->CR & RCC_CR_HSERDY) != 0U && osc.HSEState == RCC_HSE_OFF) return HAL_ERROR;
    } else if (set_hse(osc.HSEState) != HAL_OK) {
      return HAL_TIMEOUT;
    }
  }

  if ((osc.OscillatorType & RCC_OSCILLATORTYPE_HSI) != 0U) {
    if (osc.HSIState != RCC_HSI_OFF) {
      Family::hsi_on(osc.HSICalibrationValue);
      if (wait_for(kHsiTimeoutMs, [] { return (RCC->CR & RCC_CR_HSIRDY) != 0U; }) != HAL_OK) return HAL_TIMEOUT;
    } else {
      const bool feeds_core = Family::runs_core(RCC_SYSCLKSOURCE_HSI) || (pll_runs_core && !Family::pll_from_hse());
      if (feeds_core) return HAL_ERROR;
      modify(RCC->CR, RCC_CR_HSION, 0U);
      if (wait_for(kHsiTimeoutMs, [] { return (RCC->CR & RCC_CR_HSIRDY) == 0U; }) != HAL_OK) return HAL_TIMEOUT;
    }
  }

  if (osc.PLL.PLLState != RCC_PLL_NONE) {
    if (pll_runs_core) return HAL_ERROR;  // the PLL that runs the core cannot be retuned
    modify(RCC->CR, RCC_CR_PLLON, 0U);
    if (wait_for(kPllTimeoutMs, [] { return (RCC->CR & RCC_CR_PLLRDY) == 0U; }) != HAL_OK) return HAL_TIMEOUT;
    if (osc.PLL.PLLState == RCC_PLL_ON) {
      Family::configure_pll(osc);
      modify(RCC->CR, 0U, RCC_CR_PLLON);
      if (wait_for(kPllTimeoutMs, [] { return (RCC->CR & RCC_CR_PLLRDY) != 0U; }) != HAL_OK) return HAL_TIMEOUT;
    }
  }
  return HAL_OK;
}

// Flash wait states go up before a faster clock runs and down only once the
// slower one does; both APB dividers stand at /16 across the switch, so no
// bus ever runs faster than allowed. Then SystemCoreClock follows the new
// HCLK and the tick restarts on it.
template <typename Family>
[[gnu::always_inline]] inline HAL_StatusTypeDef configure_bus_clocks(const RCC_ClkInitTypeDef* request,
                                                                     uint32_t latency) {
  constexpr uint32_t kClockSwitchTimeoutMs = 5000;
  constexpr uint32_t kPpreDiv16 = 7U;  // PPREx = 111: HCLK / 16
  if (request == nullptr) return HAL_ERROR;
  const RCC_ClkInitTypeDef& clk = *request;
  if (Family::refuses(clk, latency)) return HAL_ERROR;

  if (latency > flash_latency() && set_flash_latency(latency) != HAL_OK) return HAL_ERROR;

  const bool pclk1 = (clk.ClockType & RCC_CLOCKTYPE_PCLK1) != 0U;
  const bool pclk2 = (clk.ClockType & RCC_CLOCKTYPE_PCLK2) != 0U;
  if (pclk1) modify(RCC->CFGR, RCC_CFGR_PPRE1_Msk, kPpreDiv16 << RCC_CFGR_PPRE1_Pos);
  if (pclk2) modify(RCC->CFGR, RCC_CFGR_PPRE2_Msk, kPpreDiv16 << RCC_CFGR_PPRE2_Pos);
  if ((clk.ClockType & RCC_CLOCKTYPE_HCLK) != 0U) {
    modify(RCC->CFGR, RCC_CFGR_HPRE_Msk, clk.AHBCLKDivider & RCC_CFGR_HPRE_Msk);
  }

  if ((clk.ClockType & RCC_CLOCKTYPE_SYSCLK) != 0U) {
    const uint32_t ready_bit = clk.SYSCLKSource == RCC_SYSCLKSOURCE_HSE      ? RCC_CR_HSERDY
                               : clk.SYSCLKSource == RCC_SYSCLKSOURCE_PLLCLK ? RCC_CR_PLLRDY
                                                                             : RCC_CR_HSIRDY;
    if ((RCC->CR & ready_bit) == 0U) return HAL_ERROR;
    const uint32_t source = clk.SYSCLKSource & RCC_CFGR_SW_Msk;
    modify(RCC->CFGR, RCC_CFGR_SW_Msk, source << RCC_CFGR_SW_Pos);
    if (wait_for(kClockSwitchTimeoutMs, [source] { return Family::runs_core(source); }) != HAL_OK) return HAL_TIMEOUT;
  }

  if (latency < flash_latency() && set_flash_latency(latency) != HAL_OK) return HAL_ERROR;

  if (pclk1) modify(RCC->CFGR, RCC_CFGR_PPRE1_Msk, clk.APB1CLKDivider & RCC_CFGR_PPRE1_Msk);
  if (pclk2) modify(RCC->CFGR, RCC_CFGR_PPRE2_Msk, Family::ppre2(clk.APB2CLKDivider));

  SystemCoreClock = HAL_RCC_GetSysClockFreq() >> AHBPrescTable[(RCC->CFGR & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos];
  return HAL_InitTick(uwTickPrio);
}

}  // namespace chip
