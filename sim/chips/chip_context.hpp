// What the register models of a chip need from the core they sit next to:
// the time, a place for notes on misuse the chip would punish, the signals a
// peripheral sends to the core (a new core clock, new flash wait states, an
// interrupt request raised or withdrawn), and the board's hardware faults,
// which the models ask about where one could apply. The emulated core and
// the host simulator each provide one.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "sim/chips/flash_timing.hpp"
#include "sim/core/fault_plan.hpp"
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
  // A peripheral raises its interrupt request line: the line is pending
  // until the core takes it.
  virtual void raise_irq(int line) = 0;
  // A peripheral withdraws its request: a line the core has not taken yet
  // is pending no more.
  virtual void lower_irq(int line) = 0;

  // --- the board's hardware faults -------------------------------------
  // The plan, which the board's owner sets before power-on or during a run.
  // The models ask below at every access where a fault could apply, so a
  // fault takes effect from the moment it is in the plan.
  sim::FaultPlan& fault_plan() { return fault_plan_; }
  const sim::FaultPlan& fault_plan() const { return fault_plan_; }
  // The HSE crystal never starts.
  bool crystal_missing() const { return fault_plan_.crystal_missing; }
  // The internal high-speed oscillator never reports ready.
  bool hsi_missing() const { return fault_plan_.hsi_missing; }
  // Conversion `index` (counted from 0 since power-on) of ADC channel
  // `channel` never ends.
  bool adc_conversion_stalls(int channel, std::uint64_t index) const {
    for (const sim::AdcStall& stall : fault_plan_.adc_stalls) {
      if (stall.channel == channel && stall.conversions.matches(index)) return true;
    }
    return false;
  }
  // The SPI clock stops in byte `index` (counted from 0 since power-on).
  bool spi_clock_stops(std::uint64_t index) const {
    return fault_plan_.spi_stall && index >= fault_plan_.spi_stall->byte;
  }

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
  sim::FaultPlan fault_plan_;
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
