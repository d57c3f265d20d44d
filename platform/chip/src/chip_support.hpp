// What the chip backend's operations share: the one way they wait for the
// hardware, the read-modify-write of a register, and the oscillator and flash
// steps that are the same on both chips. Compiled against each family's HAL
// header, whose register names are the same for these steps.
#pragma once

#include <cstdint>

#include "platform_hal.h"

namespace chip {

// Polls `ready` until it holds or more than `timeout_ms` HAL ticks have
// passed since `start`, as every HAL time-out counts. HAL_MAX_DELAY waits for
// ever; a time-out of 0 gives one look.
template <typename Ready>
HAL_StatusTypeDef wait_since(uint32_t start, uint32_t timeout_ms, Ready ready) {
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

}  // namespace chip
