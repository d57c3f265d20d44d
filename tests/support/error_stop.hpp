// The firmware's error stop as the hardware shows it, on either board: the
// core spins in one function, in thread mode, with interrupts masked, so
// the SysTick no longer advances the HAL tick.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/machine/machine.hpp"

extern "C" volatile std::uint32_t uwTick;  // the HAL tick, in every firmware build

namespace test_support {

inline void expect_error_stop(sim::Machine& board, const sim::StopInfo& stop, const std::string& where) {
  EXPECT_TRUE(stop.spinning);
  EXPECT_TRUE(stop.interrupts_masked);
  EXPECT_EQ(stop.spinning_in, where);
  EXPECT_EQ(stop.active_exception, 0) << "in thread mode";
  const std::uint32_t ticks = uwTick;
  board.run_for(20 * sim::kPicosPerMilli);
  EXPECT_EQ(uwTick, ticks) << "the tick stops with interrupts masked";
}

}  // namespace test_support
