#include "emu/transmitter_chip.hpp"

#include <algorithm>

namespace emu {

using chips::stm32f1::Chip;

TransmitterChip::TransmitterChip() : EmulatedChip(CoreModel::kCortexM3, kHseHz) {
  wiring_ = std::make_unique<sim::TransmitterWiring>(*chip_, joystick_, panel_, wires_);
  wiring_->on_pass_start([this] { core_->checkpoint(); });  // a stop condition may ask about passes
}

void TransmitterChip::power_on() {
  load_and_paint();
  wiring_->power_on();
  chip_->power_on();
  core_->set_core_hz(kHsiHz);
  core_->reset();
  core_->set_core_hz(kHsiHz);
}

StopReason TransmitterChip::run_until(SimTime until, const std::function<bool()>& condition) {
  const StopReason reason = core_->run(until, condition);
  chip_->spi().advance(now());
  return reason;
}

std::uint32_t TransmitterChip::register_value(std::uint32_t address) { return chip_->register_value(address); }

}  // namespace emu
