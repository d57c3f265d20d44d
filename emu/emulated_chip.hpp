// What every emulated STM32 part has: a Cortex-M core with the chip's
// register models on its bus, the image it runs, and the stack painted at
// power-on to measure how deep it went, with the size the image reserves
// for it. A board adds its devices and its power-on order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "emu/cortex_m.hpp"
#include "emu/elf_image.hpp"
#include "emu/image_fit.hpp"

namespace emu {

template <typename Chip>
class EmulatedChip {
 public:
  // Takes the image to run; false with a reason when it does not fit the part.
  bool load(const ElfImage& image, std::string* error) {
    image_ = image;
    core_->clear_sram();
    return core_->load(image_, error);
  }
  const ElfImage& image() const { return image_; }

  CortexM& core() { return *core_; }
  const CortexM& core() const { return *core_; }
  SimTime now() const { return core_->now(); }
  // The chip's register models.
  Chip& chip() { return *chip_; }
  const Chip& chip() const { return *chip_; }
  const auto& clocks() const { return chip_->clocks(); }

  // A 32-bit variable of the firmware, by its symbol; nullopt when the image has no such symbol.
  std::optional<std::uint32_t> variable(const std::string& symbol) const {
    const auto address = image_.address_of(symbol);
    if (!address) return std::nullopt;
    return core_->read_word(*address);
  }

  // Stack painted at power-on: [stack_bottom, stack_top).
  std::uint32_t stack_top() const { return stack_.top; }
  std::uint32_t stack_bottom() const { return stack_.bottom; }
  // Bytes of the painted stack that have been written since power-on.
  std::uint32_t stack_high_water() const { return core_->stack_high_water(stack_); }
  // The stack the image says it reserves below stack_top(); nullopt when it
  // names no size (the painted stack is then all that can be measured).
  // Known from power-on.
  const std::optional<StackReserve>& stack_reserve() const { return reserve_; }

 protected:
  // The core as the chip's model describes it, with `chip_arguments` after
  // the core for the chip's constructor.
  template <typename... ChipArguments>
  explicit EmulatedChip(CoreModel model, ChipArguments&&... chip_arguments)
      : core_(std::make_unique<CortexM>(core_config_of<Chip>(model))),
        chip_(std::make_unique<Chip>(*core_, std::forward<ChipArguments>(chip_arguments)...)) {
    for (chips::RegisterBlock* block : chip_->blocks()) core_->attach(*block);
  }
  ~EmulatedChip() = default;

  // The image into flash and the stack painted.
  void load_and_paint() {
    stack_ = core_->load_and_paint(image_);
    reserve_ = reserved_stack(image_, stack_.top);
  }

  ElfImage image_;
  std::unique_ptr<CortexM> core_;
  std::unique_ptr<Chip> chip_;
  CortexM::PaintedStack stack_;
  std::optional<StackReserve> reserve_;
};

}  // namespace emu
