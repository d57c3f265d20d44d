// What every host HAL operation shares: the fixed CPU cost of a call, the
// fault plan's failing initialisation calls, and waits that let simulated
// time pass on the HAL tick as the HAL's polling loops do.
#pragma once

#include <cstdint>
#include <optional>

#include "platform_hal.h"
#include "sim/core/machine.hpp"

namespace host_hal {

constexpr std::uint64_t kCallCycles = 40;  // entry, argument checks and return of a HAL call

inline sim::Machine& machine() { return sim::Machine::active(); }

inline void call_cost() { machine().spend_cycles(kCallCycles); }

// The status a failing initialisation call returns, when the fault plan picks this one.
inline std::optional<HAL_StatusTypeDef> injected_failure(sim::InitCall call) {
  auto& m = machine();
  const std::uint32_t occurrence = m.next_occurrence(call);
  const auto& failure = m.faults().init_failure;
  if (failure && failure->call == call && failure->occurrence == occurrence) {
    return static_cast<HAL_StatusTypeDef>(failure->status);
  }
  return std::nullopt;
}

// Polls `ready` until it holds or `timeout_ms` HAL ticks have passed.
// `next_change` tells when the hardware may next change (0: not before the
// next tick), so the wait jumps ahead instead of spinning through every cycle.
template <typename Ready, typename NextChange>
HAL_StatusTypeDef wait_until(Ready ready, std::uint32_t timeout_ms, NextChange next_change) {
  const std::uint32_t start = uwTick;
  while (!ready()) {
    if (timeout_ms != HAL_MAX_DELAY && (timeout_ms == 0U || (uwTick - start) > timeout_ms)) return HAL_TIMEOUT;
    auto& m = machine();
    sim::SimTime step = sim::kPicosPerMilli;
    if (const auto tick = m.next_tick_at(); tick && *tick > m.now()) step = *tick - m.now();
    const sim::SimTime change = next_change();
    if (change > m.now() && change - m.now() < step) step = change - m.now();
    m.spend_time(step);
  }
  return HAL_OK;
}

// A wait for something that never comes: the whole time-out passes.
inline void wait_out(std::uint32_t timeout_ms) {
  wait_until([] { return false; }, timeout_ms, [] { return sim::SimTime{0}; });
}

inline void modify(platform_reg32_t& reg, std::uint32_t clear, std::uint32_t set) { reg = (reg & ~clear) | set; }

// Polls a clock-control condition, letting the board update its ready bits.
template <typename Ready>
HAL_StatusTypeDef wait_rcc(Ready ready, std::uint32_t timeout_ms) {
  constexpr sim::SimTime kPoll = 20 * sim::kPicosPerMicro;
  return wait_until(
      [&] {
        machine().rcc_update();
        return ready();
      },
      timeout_ms, [] { return machine().now() + kPoll; });
}

inline std::uint32_t system_clock_source() { return (RCC->CFGR & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos; }

// The HSE and HSI parts of an oscillator request, the same on both chips:
// the oscillator that runs the core (directly, or through a PLL fed by it)
// cannot be switched off; switching on waits for its ready flag.
template <typename OscInit>
HAL_StatusTypeDef configure_hse_and_hsi(const OscInit& osc, bool pll_runs_from_hse) {
  constexpr std::uint32_t kHsiTimeoutMs = 2;
  const std::uint32_t source = system_clock_source();
  if (osc.OscillatorType & RCC_OSCILLATORTYPE_HSE) {
    const bool feeds_sysclk =
        source == RCC_SYSCLKSOURCE_HSE || (source == RCC_SYSCLKSOURCE_PLLCLK && pll_runs_from_hse);
    if (feeds_sysclk) {
      if ((RCC->CR & RCC_CR_HSERDY) && osc.HSEState == RCC_HSE_OFF) return HAL_ERROR;
    } else {
      modify(RCC->CR, RCC_CR_HSEON | RCC_CR_HSEBYP, osc.HSEState & (RCC_CR_HSEON | RCC_CR_HSEBYP));
      const bool want_on = osc.HSEState != RCC_HSE_OFF;
      if (wait_rcc([&] { return ((RCC->CR & RCC_CR_HSERDY) != 0) == want_on; }, HSE_STARTUP_TIMEOUT) != HAL_OK) {
        return HAL_TIMEOUT;
      }
    }
  }
  if (osc.OscillatorType & RCC_OSCILLATORTYPE_HSI) {
    if (osc.HSIState != RCC_HSI_OFF) {
      modify(RCC->CR, RCC_CR_HSITRIM_Msk,
             RCC_CR_HSION | ((osc.HSICalibrationValue << RCC_CR_HSITRIM_Pos) & RCC_CR_HSITRIM_Msk));
      if (wait_rcc([] { return (RCC->CR & RCC_CR_HSIRDY) != 0; }, kHsiTimeoutMs) != HAL_OK) return HAL_TIMEOUT;
    } else {
      if (source == RCC_SYSCLKSOURCE_HSI) return HAL_ERROR;  // it runs the core
      modify(RCC->CR, RCC_CR_HSION, 0);
    }
  }
  return HAL_OK;
}

}  // namespace host_hal
