// The transmitter firmware on its simulated board, for tests: powered for
// direct calls into the firmware (bring-up steps, drivers), or powered on
// through the firmware's own vector table and run.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include "main.h"
#include "sim/boards/transmitter_board.hpp"
#include "sim/boards/vector_table.hpp"

extern "C" const IsrVector __Vectors[59];

class TalvikTest : public ::testing::Test {
 protected:
  TalvikTest() : vectors_(sim::handlers_of(__Vectors)) { board_.power_on_direct(vectors_); }

  // HAL_Init, the clock tree and every peripheral the panel and the stick
  // need, called directly as main does before it creates the display driver.
  static void bring_up();

  // Powers on through the reset vector; run() then executes the firmware.
  void power_on() { board_.power_on(vectors_); }

  sim::TransmitterBoard board_;
  std::array<sim::Handler, 59> vectors_;
};
