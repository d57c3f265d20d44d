// What the chip backend's operations share: the one way they wait for the
// hardware, and the read-modify-write of a register.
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
inline void modify(volatile uint32_t& reg, uint32_t clear, uint32_t set) { reg = (reg & ~clear) | set; }

}  // namespace chip
