// Where the cycles and instructions of a firmware that idles after its set-up go,
// measured on the emulated core: the set-up from reset to the entry of the
// function that ends it, and, once it idles, each period of the tick split
// between the tick's handler (with what it calls) and the idle loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "emu/cortex_m.hpp"
#include "emu/elf_image.hpp"

namespace emu {

class IdleProfile {
 public:
  struct SetUp {
    std::uint64_t instructions = 0;  // from reset to the entry of the last set-up step
    std::uint64_t cycles = 0;
    SimTime time = 0;
  };
  struct TickPeriod {
    std::uint64_t ticks = 0;          // SysTick interrupts taken since the set-up ended
    std::uint64_t cycles = 0;         // core cycles per tick period
    double handler = 0;               // core cycles in the SysTick handler per period, entry and return included
    double handler_instructions = 0;  // instructions in the SysTick handler per period
    double idle = 0;                  // the rest of the cycles: the idle loop
  };

  // Hooks the entry of `last_setup_step`; false with a reason when the image lacks it.
  bool attach(CortexM& core, const ElfImage& image, const std::string& last_setup_step, std::string* error);

  // Nullopt while the last set-up step has not been reached.
  const std::optional<SetUp>& setup() const { return setup_; }
  // Averages over the ticks since the set-up ended; nullopt before the first.
  std::optional<TickPeriod> tick_period() const;

 private:
  CortexM* core_ = nullptr;
  std::optional<SetUp> setup_;
  std::uint64_t ticks_at_setup_ = 0;
  std::uint64_t handler_at_setup_ = 0;
  std::uint64_t handler_cycles_at_setup_ = 0;
};

}  // namespace emu
