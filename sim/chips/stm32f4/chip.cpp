#include "sim/chips/stm32f4/chip.hpp"

#include "sim/chips/stm32f4/gpio.hpp"
#include "sim/chips/stm32f4/pwr.hpp"
#include "sim/chips/stm32f4/syscfg.hpp"

namespace chips::stm32f4 {

Chip::Chip(ChipContext& context)
    : notes_(context),
      flash_(context, notes_),
      rcc_(context, flash_),
      pwr_(make_pwr(notes_)),
      syscfg_(make_syscfg(notes_)) {
  pwr_.gate([this] { return rcc_.apb1_clock_on(Rcc::kApb1Pwr); });
  syscfg_.gate([this] { return rcc_.apb2_clock_on(Rcc::kApb2Syscfg); });
  for (const int index : {0, 1, 2, 3, 4, 7}) {
    gpio_.push_back(make_gpio(index, notes_));
    gpio_.back().gate([this, bit = 1u << index] { return rcc_.ahb1_clock_on(bit & Rcc::kAhb1GpioMask); });
  }
  blocks_ = {&rcc_, &flash_, &pwr_, &syscfg_};
  for (auto& port : gpio_) blocks_.push_back(&port);
}

void Chip::power_on() {
  notes_.reset();
  flash_.power_on();
  rcc_.power_on();
  pwr_.reset();
  syscfg_.reset();
  for (auto& port : gpio_) port.reset();
}

std::uint32_t Chip::register_value(std::uint32_t address) {
  const NoteOnce::Muted quiet(notes_);
  for (RegisterBlock* block : blocks_) {
    if (address - block->base() < block->size()) return block->read((address - block->base()) & ~3u).value_or(0);
  }
  return 0;
}

}  // namespace chips::stm32f4
