// Reads a firmware's vector table, as the core does at reset: word 1 is the
// reset handler, the words after it the exception and interrupt handlers.
#pragma once

#include <array>
#include <cstddef>

#include "platform_runtime.h"
#include "sim/machine/machine.hpp"

namespace sim {

template <std::size_t N>
std::array<Handler, N> handlers_of(const IsrVector (&table)[N]) {
  std::array<Handler, N> handlers{};
  for (std::size_t i = 1; i < N; ++i) handlers[i] = table[i].handler;  // word 0 is the stack pointer
  return handlers;
}

}  // namespace sim
