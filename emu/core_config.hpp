// What the emulated core is built from: the part's memories, interrupt
// lines and identification (chips::Part, as the chip's model states it) and
// the core's model. Every part of the core reads it; none changes it.
#pragma once

#include <cstdint>

#include "emu/cycle_model.hpp"
#include "sim/chips/part.hpp"

namespace emu {

// Left at its defaults: the transmitter's STM32F103xB.
struct CoreConfig : chips::Part {
  CoreConfig() : Part{.flash_size = 128 * 1024, .sram_size = 20 * 1024, .irq_lines = 43, .cpuid = 0x411F'C231u} {}
  CoreConfig(CoreModel core, const chips::Part& part) : Part(part), model(core) {}

  CoreModel model = CoreModel::kCortexM3;
  int priority_bits = 4;  // implemented bits of each priority field

  // Flash at its own address or at the boot alias at 0 (where the core
  // fetches the vector table after reset).
  bool in_flash(std::uint32_t address) const { return address < flash_size || address - flash_base < flash_size; }
};

// The core of the part a chip model describes, as the model states it.
template <typename ChipModel>
CoreConfig core_config_of(CoreModel model) {
  return CoreConfig(model, ChipModel::kPart);
}

}  // namespace emu
