#include "sim/chips/stm32f1/chip.hpp"

namespace chips::stm32f1 {

Chip::Chip(ChipContext& context, std::uint32_t hse_hz)
    : context_(context),
      notes_(context),
      flash_(context),
      rcc_(context, flash_, hse_hz),
      gpio_{Gpio(notes_, rcc_, 0), Gpio(notes_, rcc_, 1), Gpio(notes_, rcc_, 2), Gpio(notes_, rcc_, 3),
            Gpio(notes_, rcc_, 4)},
      afio_(notes_, rcc_),
      adc_(context, notes_, rcc_, gpio_),
      spi_(context, notes_, rcc_, gpio_[1]),
      usart_(context, notes_, rcc_),
      pwr_(notes_, rcc_) {
  blocks_ = {&rcc_, &flash_};
  for (auto& port : gpio_) blocks_.push_back(&port);
  blocks_.insert(blocks_.end(), {&afio_, &adc_, &spi_, &usart_, &pwr_});
}

void Chip::power_on() {
  rcc_.power_on();
  flash_.power_on();
  for (auto& port : gpio_) port.power_on();
  afio_.power_on();
  adc_.power_on();
  spi_.power_on();
  usart_.power_on();
  pwr_.power_on();
  notes_.reset();
}

void Chip::set_pin_observer(PinObserver* observer) {
  for (auto& port : gpio_) port.set_observer(observer);
}

std::uint32_t Chip::register_value(std::uint32_t address) {
  const NoteOnce::Muted quiet(notes_);
  for (RegisterBlock* block : blocks_) {
    if (address - block->base() < block->size()) return block->read((address - block->base()) & ~3u).value_or(0);
  }
  return 0;
}

std::uint32_t Chip::usart_baud() const {
  const std::uint32_t brr = usart_.brr();
  return brr == 0 ? 0 : (clocks().pclk2 + brr / 2) / brr;
}

}  // namespace chips::stm32f1
