// The STM32F411xE's peripherals as the flight board uses them: RCC with the
// clock tree, the flash interface, PWR, SYSCFG and GPIO ports A to E and H.
// The chip composes the register models; the emulator attaches them to its
// bus, and the host simulator reaches them through the register seam.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/part.hpp"
#include "sim/chips/stm32f4/flash.hpp"
#include "sim/chips/stm32f4/rcc.hpp"
#include "sim/chips/stm32f4/register_table.hpp"

namespace chips::stm32f4 {

class Chip {
 public:
  // 512 KiB flash, 128 KiB SRAM, 86 interrupt lines; a Cortex-M4 r0p1,
  // whose CCR resets with STKALIGN set.
  static constexpr Part kPart{
      .flash_size = 512 * 1024, .sram_size = 128 * 1024, .irq_lines = 86, .cpuid = 0x410F'C241u, .ccr_reset = 0x200};

  explicit Chip(ChipContext& context);
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  // Every register at its reset value; the core runs from the HSI.
  void power_on();

  Rcc& rcc() { return rcc_; }
  using Clocks = Rcc::Clocks;
  const Clocks& clocks() const { return rcc_.clocks(); }
  const std::vector<RegisterBlock*>& blocks() const { return blocks_; }
  // A modelled register, as the core would read it (0 where none is).
  std::uint32_t register_value(std::uint32_t address);

 private:
  NoteOnce notes_;
  Flash flash_;
  Rcc rcc_;
  RegisterTable pwr_;
  RegisterTable syscfg_;
  std::vector<RegisterTable> gpio_;
  std::vector<RegisterBlock*> blocks_;
};

}  // namespace chips::stm32f4
