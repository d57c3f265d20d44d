#include "emu/flight_chip.hpp"

#include <algorithm>

#include "emu/transmitter_chip.hpp"

namespace emu {

FlightChip::FlightChip() {
  using chips::stm32f4::Chip;
  CoreConfig config;
  config.model = CoreModel::kCortexM4;
  config.flash_base = Chip::kFlashBase;
  config.flash_size = Chip::kFlashSize;
  config.sram_base = Chip::kSramBase;
  config.sram_size = Chip::kSramSize;
  config.irq_lines = Chip::kIrqLines;
  config.cpuid = Chip::kCpuid;
  config.ccr_reset = Chip::kCcrReset;
  core_ = std::make_unique<CortexM>(config);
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
  std::string error;
  core_->clear_sram();
  core_->load(image_, &error);
  stack_top_ = core_->read_word(Chip::kFlashBase);
  stack_bottom_ = image_.end_of_sections_in(Chip::kSramBase, Chip::kSramSize, "stack");
  core_->paint(stack_bottom_, stack_top_, kStackPaint);
  core_->watch_stack(stack_bottom_);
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

std::uint32_t FlightChip::stack_high_water() const {
  // In 64 bits and within SRAM, as painted: the top comes from the image.
  const auto& config = core_->config();
  const std::uint64_t end = std::min<std::uint64_t>(stack_top_, std::uint64_t{config.sram_base} + config.sram_size);
  for (std::uint64_t a = std::max<std::uint64_t>(stack_bottom_ & ~3u, config.sram_base); a + 4 <= end; a += 4) {
    if (core_->read_word(static_cast<std::uint32_t>(a)) != kStackPaint)
      return static_cast<std::uint32_t>(stack_top_ - a);
  }
  return 0;
}

}  // namespace emu
