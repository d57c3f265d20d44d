#include "emu/flight_chip.hpp"

#include <algorithm>

#include "emu/transmitter_chip.hpp"

namespace emu {

FlightChip::FlightChip() : EmulatedChip(CoreModel::kCortexM4) {}

void FlightChip::power_on() {
  load_and_paint();
  chip_->power_on();
  core_->reset();
  core_->set_core_hz(kHsiHz);
}

StopReason FlightChip::run_until(SimTime until, const std::function<bool()>& condition) {
  return core_->run(until, condition);
}

std::uint32_t FlightChip::register_value(std::uint32_t address) { return chip_->register_value(address); }

}  // namespace emu
