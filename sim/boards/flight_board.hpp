// The simulated flight board: an STM32F411xE with no crystal fitted and no
// pin, bus or link in use, on the host. The chip is the same register-level
// model the emulator runs the image on (RCC with the clock tree, the flash
// interface, PWR, SYSCFG, the GPIO ports); the firmware and its HAL backend
// reach it through the register seam, on the same simulated core, time
// base, tick, fault plan and recording as the transmitter board.
#pragma once

#include <cstdint>

#include "sim/boards/chip_board.hpp"
#include "sim/chips/stm32f4/chip.hpp"

namespace sim {

class FlightBoard : public ChipBoard<FlightBoard, chips::stm32f4::Chip> {
 public:
  static constexpr std::uint32_t kHsiHz = chips::stm32f4::Rcc::kHsiHz;

  FlightBoard();
  ~FlightBoard() override;

  // Device-level fault: the internal oscillator never reports ready.
  bool& hsi_missing() { return faults().hsi_missing; }
};

}  // namespace sim
