// Host backend of the STM32F4 HAL: HAL_Init and the oscillator and bus clock
// configuration, with the HAL's semantics, acting on the simulated flight
// board's RCC, flash interface and SysTick. The tick and NVIC part is shared
// with the other chip (hal_common_host.cpp). Faults chosen in the board's
// fault plan make the named calls fail.
#include <cstdio>

#include "host_hal_support.hpp"
#include "sim/boards/flight_board.hpp"
#include "stm32f4xx_hal.h"

using sim::FlightBoard;
using sim::SimTime;

namespace {

constexpr uint32_t kHsiTimeoutMs = 2;
constexpr uint32_t kPllTimeoutMs = 2;
constexpr uint32_t kClockSwitchTimeoutMs = 5000;
constexpr SimTime kRccPoll = 20 * sim::kPicosPerMicro;

using host_hal::call_cost;
using host_hal::injected_failure;

FlightBoard& board() { return FlightBoard::active(); }

template <typename Ready>
HAL_StatusTypeDef wait_rcc(Ready ready, uint32_t timeout_ms) {
  return host_hal::wait_until(
      [&] {
        board().rcc_update();
        return ready();
      },
      timeout_ms, [] { return board().now() + kRccPoll; });
}

void modify(volatile uint32_t& reg, uint32_t clear, uint32_t set) { reg = (reg & ~clear) | set; }

uint32_t system_clock_source() { return (RCC->CFGR & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos; }

}  // namespace

extern "C" {

HAL_StatusTypeDef HAL_Init(void) {
  call_cost();
  board().trace("HAL_Init");
  if (const auto failure = injected_failure(sim::InitCall::kHalInit)) return *failure;
  // Instruction cache, data cache and prefetch on: the flash runs behind the ART accelerator.
  FLASH->ACR = FLASH->ACR | FLASH_ACR_ICEN | FLASH_ACR_DCEN | FLASH_ACR_PRFTEN;
  HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
  if (HAL_InitTick(TICK_INT_PRIORITY) != HAL_OK) return HAL_ERROR;
  HAL_MspInit();
  return HAL_OK;
}

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct) {
  call_cost();
  if (RCC_OscInitStruct == nullptr) return HAL_ERROR;
  {
    const RCC_OscInitTypeDef& o = *RCC_OscInitStruct;
    char text[160];
    std::snprintf(text, sizeof text,
                  "HAL_RCC_OscConfig type 0x%X HSE 0x%X LSE 0x%X HSI 0x%X trim %u LSI 0x%X PLL %u src 0x%X M %u N %u P %u Q %u",
                  o.OscillatorType, o.HSEState, o.LSEState, o.HSIState, o.HSICalibrationValue, o.LSIState, o.PLL.PLLState,
                  o.PLL.PLLSource, o.PLL.PLLM, o.PLL.PLLN, o.PLL.PLLP, o.PLL.PLLQ);
    board().trace(text);
  }
  if (const auto failure = injected_failure(sim::InitCall::kOscConfig)) return *failure;
  const RCC_OscInitTypeDef& osc = *RCC_OscInitStruct;
  const uint32_t source = system_clock_source();

  if (osc.OscillatorType & RCC_OSCILLATORTYPE_HSE) {
    if (source == RCC_SYSCLKSOURCE_HSE && osc.HSEState == RCC_HSE_OFF) return HAL_ERROR;
    modify(RCC->CR, RCC_CR_HSEON | RCC_CR_HSEBYP, osc.HSEState & (RCC_CR_HSEON | RCC_CR_HSEBYP));
    const bool want_on = osc.HSEState != RCC_HSE_OFF;
    if (wait_rcc([&] { return ((RCC->CR & RCC_CR_HSERDY) != 0) == want_on; }, HSE_STARTUP_TIMEOUT) != HAL_OK) {
      return HAL_TIMEOUT;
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

  if (osc.PLL.PLLState != RCC_PLL_NONE) {
    if (source == RCC_SYSCLKSOURCE_PLLCLK) return HAL_ERROR;  // cannot retune the PLL that runs the core
    modify(RCC->CR, RCC_CR_PLLON, 0);
    if (wait_rcc([] { return (RCC->CR & RCC_CR_PLLRDY) == 0; }, kPllTimeoutMs) != HAL_OK) return HAL_TIMEOUT;
    if (osc.PLL.PLLState == RCC_PLL_ON) {
      const uint32_t p_field = (osc.PLL.PLLP / 2U) - 1U;  // /2, /4, /6, /8 as 0..3
      RCC->PLLCFGR = (osc.PLL.PLLSource & RCC_PLLCFGR_PLLSRC) |
                     ((osc.PLL.PLLM << RCC_PLLCFGR_PLLM_Pos) & RCC_PLLCFGR_PLLM_Msk) |
                     ((osc.PLL.PLLN << RCC_PLLCFGR_PLLN_Pos) & RCC_PLLCFGR_PLLN_Msk) |
                     ((p_field << RCC_PLLCFGR_PLLP_Pos) & RCC_PLLCFGR_PLLP_Msk) |
                     ((osc.PLL.PLLQ << RCC_PLLCFGR_PLLQ_Pos) & RCC_PLLCFGR_PLLQ_Msk);
      modify(RCC->CR, 0, RCC_CR_PLLON);
      if (wait_rcc([] { return (RCC->CR & RCC_CR_PLLRDY) != 0; }, kPllTimeoutMs) != HAL_OK) return HAL_TIMEOUT;
    }
  }
  return HAL_OK;
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency) {
  call_cost();
  if (RCC_ClkInitStruct == nullptr) return HAL_ERROR;
  {
    const RCC_ClkInitTypeDef& c = *RCC_ClkInitStruct;
    char text[128];
    std::snprintf(text, sizeof text, "HAL_RCC_ClockConfig type 0x%X SYSCLK %u AHB 0x%X APB1 0x%X APB2 0x%X latency %u",
                  c.ClockType, c.SYSCLKSource, c.AHBCLKDivider, c.APB1CLKDivider, c.APB2CLKDivider, FLatency);
    board().trace(text);
  }
  if (const auto failure = injected_failure(sim::InitCall::kClockConfig)) return *failure;
  const RCC_ClkInitTypeDef& clk = *RCC_ClkInitStruct;

  // More wait states before a faster clock, fewer only after a slower one.
  if (FLatency > (FLASH->ACR & FLASH_ACR_LATENCY_Msk)) {
    modify(FLASH->ACR, FLASH_ACR_LATENCY_Msk, FLatency & FLASH_ACR_LATENCY_Msk);
    if ((FLASH->ACR & FLASH_ACR_LATENCY_Msk) != FLatency) return HAL_ERROR;
  }
  if (clk.ClockType & RCC_CLOCKTYPE_HCLK) modify(RCC->CFGR, RCC_CFGR_HPRE_Msk, clk.AHBCLKDivider & RCC_CFGR_HPRE_Msk);
  if (clk.ClockType & RCC_CLOCKTYPE_SYSCLK) {
    board().rcc_update();
    const uint32_t ready_bit = clk.SYSCLKSource == RCC_SYSCLKSOURCE_HSE      ? RCC_CR_HSERDY
                               : clk.SYSCLKSource == RCC_SYSCLKSOURCE_PLLCLK ? RCC_CR_PLLRDY
                                                                             : RCC_CR_HSIRDY;
    if ((RCC->CR & ready_bit) == 0) return HAL_ERROR;
    modify(RCC->CFGR, RCC_CFGR_SW_Msk, clk.SYSCLKSource & RCC_CFGR_SW_Msk);
    const uint32_t wanted = (clk.SYSCLKSource & RCC_CFGR_SW_Msk) << RCC_CFGR_SWS_Pos;
    if (wait_rcc([&] { return (RCC->CFGR & RCC_CFGR_SWS_Msk) == wanted; }, kClockSwitchTimeoutMs) != HAL_OK) {
      return HAL_TIMEOUT;
    }
  }
  if (FLatency < (FLASH->ACR & FLASH_ACR_LATENCY_Msk)) {
    modify(FLASH->ACR, FLASH_ACR_LATENCY_Msk, FLatency & FLASH_ACR_LATENCY_Msk);
    if ((FLASH->ACR & FLASH_ACR_LATENCY_Msk) != FLatency) return HAL_ERROR;
  }
  if (clk.ClockType & RCC_CLOCKTYPE_PCLK1) modify(RCC->CFGR, RCC_CFGR_PPRE1_Msk, clk.APB1CLKDivider & RCC_CFGR_PPRE1_Msk);
  if (clk.ClockType & RCC_CLOCKTYPE_PCLK2) {
    modify(RCC->CFGR, RCC_CFGR_PPRE2_Msk, (clk.APB2CLKDivider << 3) & RCC_CFGR_PPRE2_Msk);
  }
  board().rcc_update();

  SystemCoreClock = HAL_RCC_GetSysClockFreq() >> AHBPrescTable[(RCC->CFGR & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos];
  return HAL_InitTick(uwTickPrio);
}

uint32_t HAL_RCC_GetSysClockFreq(void) {
  switch (system_clock_source()) {
    case RCC_SYSCLKSOURCE_HSE: return HSE_VALUE;
    case RCC_SYSCLKSOURCE_PLLCLK: {
      const uint32_t pllcfgr = RCC->PLLCFGR;
      const uint32_t m = (pllcfgr & RCC_PLLCFGR_PLLM_Msk) >> RCC_PLLCFGR_PLLM_Pos;
      const uint32_t n = (pllcfgr & RCC_PLLCFGR_PLLN_Msk) >> RCC_PLLCFGR_PLLN_Pos;
      const uint32_t p = 2U * (((pllcfgr & RCC_PLLCFGR_PLLP_Msk) >> RCC_PLLCFGR_PLLP_Pos) + 1U);
      const uint32_t input = (pllcfgr & RCC_PLLCFGR_PLLSRC) ? HSE_VALUE : HSI_VALUE;
      return m == 0U ? 0U : static_cast<uint32_t>(static_cast<uint64_t>(input) / m * n / p);
    }
    default: return HSI_VALUE;
  }
}

uint32_t HAL_RCC_GetHCLKFreq(void) { return SystemCoreClock; }

uint32_t HAL_RCC_GetPCLK1Freq(void) {
  return HAL_RCC_GetHCLKFreq() >> APBPrescTable[(RCC->CFGR & RCC_CFGR_PPRE1_Msk) >> RCC_CFGR_PPRE1_Pos];
}

uint32_t HAL_RCC_GetPCLK2Freq(void) {
  return HAL_RCC_GetHCLKFreq() >> APBPrescTable[(RCC->CFGR & RCC_CFGR_PPRE2_Msk) >> RCC_CFGR_PPRE2_Pos];
}

}  // extern "C"
