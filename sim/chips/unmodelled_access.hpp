// Register accesses no model answers: an address in a block's window where
// the chip has no register, a register the models leave out, or a
// peripheral address no block covers. Both CPUs that run the firmware (the
// host's simulated core and the emulated one) keep each address and
// direction once, with how often and when first, and reports tell them in
// the same words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/core/sim_time.hpp"

namespace chips {

struct UnmodelledAccess {
  std::uint32_t address = 0;
  bool write = false;
  std::uint32_t block = 0;  // the emulated core: start of the code block that made the first
  sim::SimTime first_at = 0;
  std::uint64_t count = 0;
  std::string function;  // the host: the firmware's function that made the first, "?" where unnamed
};

// "read of 0x40013808, 2 times, first at 1.500 ms from HAL_UART_Init", the
// function named by `from`.
inline std::string describe(const UnmodelledAccess& access, const std::string& from) {
  char text[96];
  std::snprintf(text, sizeof text, "%s 0x%08X, %llu times, first at %.3f ms from ",
                access.write ? "write to" : "read of", access.address, static_cast<unsigned long long>(access.count),
                sim::to_millis(access.first_at));
  return text + from;
}

}  // namespace chips
