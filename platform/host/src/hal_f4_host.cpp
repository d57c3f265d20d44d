// Host backend of the STM32F4 HAL: HAL_Init, the oscillator configuration
// and the system clock frequency, with the HAL's semantics, acting on the
// simulated flight board's RCC, flash interface and SysTick. The bus clock
// configuration, the tick and NVIC are shared with the other chip
// (hal_rcc_host.cpp, hal_common_host.cpp). Faults chosen in the board's fault
// plan make the named calls fail.
#include <cstdio>

#include "host_hal_support.hpp"
#include "sim/boards/flight_board.hpp"
#include "stm32f4xx_hal.h"

using sim::FlightBoard;

namespace {

constexpr uint32_t kPllTimeoutMs = 2;

using host_hal::call_cost;
using host_hal::injected_failure;

FlightBoard& board() { return FlightBoard::active(); }

using host_hal::modify;
using host_hal::system_clock_source;
using host_hal::wait_rcc;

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
    std::snprintf(
        text, sizeof text,
        "HAL_RCC_OscConfig type 0x%X HSE 0x%X LSE 0x%X HSI 0x%X trim %u LSI 0x%X PLL %u src 0x%X M %u N %u P %u Q %u",
        o.OscillatorType, o.HSEState, o.LSEState, o.HSIState, o.HSICalibrationValue, o.LSIState, o.PLL.PLLState,
        o.PLL.PLLSource, o.PLL.PLLM, o.PLL.PLLN, o.PLL.PLLP, o.PLL.PLLQ);
    board().trace(text);
  }
  if (const auto failure = injected_failure(sim::InitCall::kOscConfig)) return *failure;
  const RCC_OscInitTypeDef& osc = *RCC_OscInitStruct;
  if (const auto status = host_hal::configure_hse_and_hsi(osc, (RCC->PLLCFGR & RCC_PLLCFGR_PLLSRC) != 0);
      status != HAL_OK) {
    return status;
  }

  if (osc.PLL.PLLState != RCC_PLL_NONE) {
    if (system_clock_source() == RCC_SYSCLKSOURCE_PLLCLK) return HAL_ERROR;  // cannot retune the PLL that runs the core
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

uint32_t HAL_RCC_GetSysClockFreq(void) {
  switch (system_clock_source()) {
    case RCC_SYSCLKSOURCE_HSE:
      return HSE_VALUE;
    case RCC_SYSCLKSOURCE_PLLCLK: {
      const uint32_t pllcfgr = RCC->PLLCFGR;
      const uint32_t m = (pllcfgr & RCC_PLLCFGR_PLLM_Msk) >> RCC_PLLCFGR_PLLM_Pos;
      const uint32_t n = (pllcfgr & RCC_PLLCFGR_PLLN_Msk) >> RCC_PLLCFGR_PLLN_Pos;
      const uint32_t p = 2U * (((pllcfgr & RCC_PLLCFGR_PLLP_Msk) >> RCC_PLLCFGR_PLLP_Pos) + 1U);
      const uint32_t input = (pllcfgr & RCC_PLLCFGR_PLLSRC) ? HSE_VALUE : HSI_VALUE;
      return m == 0U ? 0U : static_cast<uint32_t>(static_cast<uint64_t>(input) / m * n / p);
    }
    default:
      return HSI_VALUE;
  }
}

}  // extern "C"
