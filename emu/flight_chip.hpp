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
#include "sim/chips/stm32f4/chip.hpp"

namespace emu {

class FlightChip {
 public:
  static constexpr std::uint32_t kHsiHz = chips::stm32f4::Rcc::kHsiHz;

  FlightChip();
  ~FlightChip();

  bool load(const ElfImage& image, std::string* error);
  const ElfImage& image() const { return image_; }
  void power_on();
  StopReason run_until(SimTime until, const std::function<bool()>& condition = {});

  CortexM& core() { return *core_; }
  SimTime now() const { return core_->now(); }
  // Device-level fault: the internal oscillator never reports ready.
  bool& hsi_missing() { return chip_->rcc().hsi_missing; }

  using Clocks = chips::stm32f4::Rcc::Clocks;
  const Clocks& clocks() const { return chip_->clocks(); }
  std::uint32_t register_value(std::uint32_t address);
  // A 32-bit variable of the firmware, by its symbol; nullopt when the image has no such symbol.
  std::optional<std::uint32_t> variable(const std::string& symbol) const;

  std::uint32_t stack_top() const { return stack_.top; }
  std::uint32_t stack_bottom() const { return stack_.bottom; }
  std::uint32_t stack_high_water() const;

 private:
  ElfImage image_;
  std::unique_ptr<CortexM> core_;
  std::unique_ptr<chips::stm32f4::Chip> chip_;
  CortexM::PaintedStack stack_;
};

}  // namespace emu
