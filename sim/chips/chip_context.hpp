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
  // The models ask the time on every access of a transfer, so a context that
  // keeps its time in a variable lends it here and no call is made.
  sim::SimTime now() const { return clock_ != nullptr ? *clock_ : time_now(); }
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
  // `clock`: where the context keeps the current time, or nullptr when it
  // works the time out on request in time_now().
  explicit ChipContext(const sim::SimTime* clock = nullptr) : clock_(clock) {}
  ~ChipContext() = default;
  ChipContext(const ChipContext&) = delete;
  ChipContext& operator=(const ChipContext&) = delete;

 private:
  // Asked only of a context that lends no clock.
  virtual sim::SimTime time_now() const = 0;
  const sim::SimTime* clock_;
};

// Notes that would repeat on every access (an unclocked block polled in a
// loop) are made once per power-on.
class NoteOnce {
 public:
  explicit NoteOnce(ChipContext& context) : context_(context) {}
  void operator()(const std::string& what) {
    if (!muted_ && noted_.insert(what).second) context_.note(what);
  }
  void reset() { noted_.clear(); }

  // While one lives, nothing is noted: a report reading registers after the
  // run is not the firmware misusing the chip.
  class Muted {
   public:
    explicit Muted(NoteOnce& notes) : notes_(notes), was_(notes.muted_) { notes_.muted_ = true; }
    ~Muted() { notes_.muted_ = was_; }
    Muted(const Muted&) = delete;
    Muted& operator=(const Muted&) = delete;

   private:
    NoteOnce& notes_;
    bool was_;
  };

 private:
  ChipContext& context_;
  std::set<std::string> noted_;
  bool muted_ = false;
};

}  // namespace chips
