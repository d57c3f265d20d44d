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

}  // namespace host_hal
