// What the register models of a chip need from the core they sit next to:
// the time, a place for notes on misuse the chip would punish, and the
// signals a peripheral sends to the core (a new core clock, new flash wait
// states, an interrupt request). The emulated core and the host simulator
// each provide one.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "sim/chips/flash_timing.hpp"
#include "sim/core/sim_time.hpp"

namespace chips {

class ChipContext {
 public:
  virtual sim::SimTime now() const = 0;
  // Misuse the chip would punish (a peripheral used with its clock off, too
  // few flash wait states), stamped with the time by the context.
  virtual void note(const std::string& what) = 0;
  // The clock tree now runs the core at `hz`.
  virtual void core_clock_changed(std::uint32_t hz) = 0;
  // FLASH_ACR changed how fetches wait.
  virtual void flash_timing_changed(const FlashTiming& timing) = 0;
  // A peripheral raises its interrupt request line.
  virtual void raise_irq(int line) = 0;

 protected:
  ~ChipContext() = default;
};

// Notes that would repeat on every access (an unclocked block polled in a
// loop) are made once per power-on.
class NoteOnce {
 public:
  explicit NoteOnce(ChipContext& context) : context_(context) {}
  void operator()(const std::string& what) {
    if (noted_.insert(what).second) context_.note(what);
  }
  void reset() { noted_.clear(); }

 private:
  ChipContext& context_;
  std::set<std::string> noted_;
};

}  // namespace chips
