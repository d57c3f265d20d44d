#include "emu/flight_chip.hpp"

#include <algorithm>

#include "emu/transmitter_chip.hpp"

namespace emu {

FlightChip::FlightChip() {
  using chips::stm32f4::Chip;
  core_ = std::make_unique<CortexM>(core_config_of<Chip>(CoreModel::kCortexM4));
  chip_ = std::make_unique<Chip>(*core_);
  for (chips::RegisterBlock* block : chip_->blocks()) core_->attach(*block);
}

FlightChip::~FlightChip() = default;

bool FlightChip::load(const ElfImage& image, std::string* error) {
  image_ = image;
  core_->clear_sram();
  return core_->load(image_, error);
}

void FlightChip::power_on() {
  using chips::stm32f4::Chip;
  stack_ = core_->load_and_paint(image_);
  chip_->power_on();
  core_->reset();
  core_->set_core_hz(chips::stm32f4::Rcc::kHsiHz);
}

StopReason FlightChip::run_until(SimTime until, const std::function<bool()>& condition) {
  return core_->run(until, condition);
}

std::uint32_t FlightChip::register_value(std::uint32_t address) { return chip_->register_value(address); }

std::optional<std::uint32_t> FlightChip::variable(const std::string& symbol) const {
  const auto address = image_.address_of(symbol);
  if (!address) return std::nullopt;
  return core_->read_word(*address);
}

std::uint32_t FlightChip::stack_high_water() const { return core_->stack_high_water(stack_); }

}  // namespace emu
