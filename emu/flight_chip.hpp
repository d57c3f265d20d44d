// The flight board emulated at register level: an STM32F411xE (Cortex-M4 with
// FPU, 512 KiB flash, 128 KiB SRAM) with no crystal fitted and no pin, bus or
// link in use. Register models after the reference manual: RCC with the HSI,
// the PLL and the clock tree, the flash interface with its wait states,
// prefetch and caches, PWR with the regulator scale, SYSCFG and GPIO ports
// A to E and H at their reset values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "emu/cortex_m.hpp"
#include "emu/elf_image.hpp"
#include "emu/emulated_chip.hpp"
#include "sim/chips/stm32f4/chip.hpp"

namespace emu {

class FlightChip : public EmulatedChip<chips::stm32f4::Chip> {
 public:
  static constexpr std::uint32_t kHsiHz = chips::stm32f4::Rcc::kHsiHz;
  using Clocks = chips::stm32f4::Rcc::Clocks;

  FlightChip();

  void power_on();
  StopReason run_until(SimTime until, const std::function<bool()>& condition = {});

  // Device-level fault: the internal oscillator never reports ready.
  bool& hsi_missing() { return core_->fault_plan().hsi_missing; }
  std::uint32_t register_value(std::uint32_t address);
};

}  // namespace emu
