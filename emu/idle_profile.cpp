#include "emu/idle_profile.hpp"

namespace emu {

bool IdleProfile::attach(CortexM& core, const ElfImage& image, const std::string& last_setup_step, std::string* error) {
  core_ = &core;
  const auto address = image.address_of(last_setup_step);
  if (!address) {
    if (error != nullptr) *error = "the image has no function " + last_setup_step;
    return false;
  }
  core.on_execute(*address, [this, at = *address] {
    if (setup_) return;
    // The counts at this very instruction; the core's clock stands at the start of its block.
    const std::uint64_t instructions = core_->instructions_at(at);
    const std::uint64_t cycles = core_->cycles_at(at);
    setup_ =
        SetUp{instructions, cycles, core_->now() + sim::cycles_to_time(cycles - core_->cycles(), core_->core_hz())};
    ticks_at_setup_ = core_->exceptions_taken(kSysTick);
    handler_at_setup_ = core_->instructions_in(kSysTick);
    handler_cycles_at_setup_ = core_->cycles_in(kSysTick);
  });
  return true;
}

std::optional<IdleProfile::TickPeriod> IdleProfile::tick_period() const {
  if (!setup_ || core_ == nullptr) return std::nullopt;
  TickPeriod period;
  period.ticks = core_->exceptions_taken(kSysTick) - ticks_at_setup_;
  period.cycles = core_->systick_period_cycles();
  if (period.ticks == 0 || period.cycles == 0) return std::nullopt;
  period.handler =
      static_cast<double>(core_->cycles_in(kSysTick) - handler_cycles_at_setup_) / static_cast<double>(period.ticks);
  period.handler_instructions =
      static_cast<double>(core_->instructions_in(kSysTick) - handler_at_setup_) / static_cast<double>(period.ticks);
  period.idle = static_cast<double>(period.cycles) - period.handler;
  return period;
}

}  // namespace emu
