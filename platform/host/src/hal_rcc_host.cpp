// Host backend: the bus clock configuration and the clock getters, the same
// on both chips — flash wait states raised before a faster clock and lowered
// after a slower one, the switch once its source is ready, SystemCoreClock
// recomputed and the tick restarted. Built once per chip family against that
// family's header.
#include <cstdio>

#include "host_hal_support.hpp"

using host_hal::machine;
using host_hal::modify;

extern "C" {

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency) {
  host_hal::call_cost();
  if (RCC_ClkInitStruct == nullptr) return HAL_ERROR;
  const RCC_ClkInitTypeDef& clk = *RCC_ClkInitStruct;
  char text[128];
  std::snprintf(text, sizeof text, "HAL_RCC_ClockConfig type 0x%X SYSCLK %u AHB 0x%X APB1 0x%X APB2 0x%X latency %u",
                clk.ClockType, clk.SYSCLKSource, clk.AHBCLKDivider, clk.APB1CLKDivider, clk.APB2CLKDivider, FLatency);
  machine().trace(text);
  if (const auto failure = host_hal::injected_failure(sim::InitCall::kClockConfig)) return *failure;

  // More wait states before a faster clock, fewer only after a slower one.
  if (FLatency > (FLASH->ACR & FLASH_ACR_LATENCY_Msk)) {
    modify(FLASH->ACR, FLASH_ACR_LATENCY_Msk, FLatency & FLASH_ACR_LATENCY_Msk);
    if ((FLASH->ACR & FLASH_ACR_LATENCY_Msk) != FLatency) return HAL_ERROR;
  }
  if (clk.ClockType & RCC_CLOCKTYPE_HCLK) modify(RCC->CFGR, RCC_CFGR_HPRE_Msk, clk.AHBCLKDivider & RCC_CFGR_HPRE_Msk);

  if (clk.ClockType & RCC_CLOCKTYPE_SYSCLK) {
    machine().rcc_update();
    const uint32_t ready_bit = clk.SYSCLKSource == RCC_SYSCLKSOURCE_HSE      ? RCC_CR_HSERDY
                               : clk.SYSCLKSource == RCC_SYSCLKSOURCE_PLLCLK ? RCC_CR_PLLRDY
                                                                             : RCC_CR_HSIRDY;
    if ((RCC->CR & ready_bit) == 0) return HAL_ERROR;
    modify(RCC->CFGR, RCC_CFGR_SW_Msk, clk.SYSCLKSource & RCC_CFGR_SW_Msk);
    const uint32_t wanted = (clk.SYSCLKSource & RCC_CFGR_SW_Msk) << RCC_CFGR_SWS_Pos;
    constexpr uint32_t kClockSwitchTimeoutMs = 5000;
    if (host_hal::wait_rcc([&] { return (RCC->CFGR & RCC_CFGR_SWS_Msk) == wanted; }, kClockSwitchTimeoutMs) != HAL_OK) {
      return HAL_TIMEOUT;
    }
  }

  if (FLatency < (FLASH->ACR & FLASH_ACR_LATENCY_Msk)) {
    modify(FLASH->ACR, FLASH_ACR_LATENCY_Msk, FLatency & FLASH_ACR_LATENCY_Msk);
    if ((FLASH->ACR & FLASH_ACR_LATENCY_Msk) != FLatency) return HAL_ERROR;
  }
  if (clk.ClockType & RCC_CLOCKTYPE_PCLK1)
    modify(RCC->CFGR, RCC_CFGR_PPRE1_Msk, clk.APB1CLKDivider & RCC_CFGR_PPRE1_Msk);
  if (clk.ClockType & RCC_CLOCKTYPE_PCLK2) {
    // The APB2 divider comes in the APB1 field's position, three bits lower.
    modify(RCC->CFGR, RCC_CFGR_PPRE2_Msk, (clk.APB2CLKDivider << 3) & RCC_CFGR_PPRE2_Msk);
  }
  machine().rcc_update();

  SystemCoreClock = HAL_RCC_GetSysClockFreq() >> AHBPrescTable[(RCC->CFGR & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos];
  return HAL_InitTick(uwTickPrio);
}

uint32_t HAL_RCC_GetHCLKFreq(void) { return SystemCoreClock; }

uint32_t HAL_RCC_GetPCLK1Freq(void) {
  return HAL_RCC_GetHCLKFreq() >> APBPrescTable[(RCC->CFGR & RCC_CFGR_PPRE1_Msk) >> RCC_CFGR_PPRE1_Pos];
}

uint32_t HAL_RCC_GetPCLK2Freq(void) {
  return HAL_RCC_GetHCLKFreq() >> APBPrescTable[(RCC->CFGR & RCC_CFGR_PPRE2_Msk) >> RCC_CFGR_PPRE2_Pos];
}

}  // extern "C"
