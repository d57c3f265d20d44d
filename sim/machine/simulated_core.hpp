// The simulated core that runs the firmware natively on the host: simulated
// time, the register bus with its busy-wait detection, the interrupt mask
// and the exception entry into the firmware's own handlers. SysTick, the
// NVIC and the SCB are the Cortex-M model the emulator uses too
// (sim/chips/cortex_m), on this core's cycle count; the chip's register
// models see the core as their chips::ChipContext.
//
// The backend calls spend_time() from every register access and CPU
// primitive: time moves on and due interrupts are taken. Who runs the
// firmware (sim::Machine) sets the limits of a run, and hears from
// limit_reached() when time or a watched counter reaches them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/cortex_m/system_control.hpp"
#include "sim/chips/part.hpp"
#include "sim/chips/register_block.hpp"
#include "sim/chips/unmodelled_access.hpp"
#include "sim/core/fault_plan.hpp"
#include "sim/core/sim_time.hpp"
#include "sim/core/wire_record.hpp"
#include "sim/machine/register_bus.hpp"

namespace sim {

using Handler = void (*)();

// Exception numbers of the vector table.
constexpr int kResetVector = chips::cortex_m::kReset;
constexpr int kSysTickVector = chips::cortex_m::kSysTick;
constexpr int kFirstIrqVector = chips::cortex_m::kFirstIrq;

class SimulatedCore : public chips::ChipContext, chips::cortex_m::CoreLink {
 public:
  SimulatedCore(const SimulatedCore&) = delete;
  SimulatedCore& operator=(const SimulatedCore&) = delete;

  // The board's hardware faults (chips::ChipContext::fault_plan()).
  FaultPlan& faults() { return fault_plan(); }
  WireRecord& wires() { return wires_; }
  const WireRecord& wires() const { return wires_; }

  // --- the register bus ------------------------------------------------
  // Puts a chip's register block on the bus. Addresses no block covers are
  // plain memory in the register file; the system control space is the
  // core's own block.
  void attach(chips::RegisterBlock& block) { bus_.attach(block); }
  // One access of the backend, `bytes` wide (1 or 4). Each costs a few core
  // cycles. A register read again and again with the same value within one
  // busy wait (poll_begin() to poll_end()) lets time run to its block's next
  // change or the next tick. A read of the same register outside the wait
  // (the read-modify-write just after it, say) is no poll.
  std::uint32_t bus_read(std::uint32_t address, std::uint32_t bytes) {
    const chips::LaneAccess access(address, bytes);
    const std::uint32_t aligned = access.word_address();
    std::uint32_t word;
    // Host code looking at the board while the firmware is parked is a
    // debugger's view: no time passes for it.
    if (inspecting_) [[unlikely]] {
      word = bus_.read_word(aligned);
    } else {
      spend_access();
      const RegisterBus::Word read = bus_.read(aligned);
      word = read.value;
      if (!read.modelled) [[unlikely]]
        unmodelled(address, false);
      if (aligned == poll_address_ && word == poll_value_ && poll_wait_ == current_wait_ && current_wait_ != 0)
          [[unlikely]] {
        word = wait_for_change(aligned, word);
      } else {
        poll_address_ = aligned;
        poll_wait_ = current_wait_;
        poll_repeats_ = 0;
      }
      poll_value_ = word;
    }
    return access.extract(word);
  }
  void bus_write(std::uint32_t address, std::uint32_t value, std::uint32_t bytes) {
    if (!inspecting_) [[likely]]
      spend_access();
    poll_address_ = ~0u;
    const chips::LaneAccess access(address, bytes);
    if (!bus_.write_word(access.word_address(), access.place(value), access.lanes())) [[unlikely]]
      unmodelled(address, true);
  }
  // The backend's wait loops bracket their polls of a register: every read
  // from here to poll_end() reads the same register. Each wait is one of its
  // own; an exception taken meanwhile is outside it.
  void poll_begin() { current_wait_ = ++waits_begun_; }
  void poll_end() { current_wait_ = 0; }
  // A register's value as a debugger would show it, without spending time.
  std::uint32_t peek(std::uint32_t address) { return bus_.read_word(address & ~3u); }

  // --- time --------------------------------------------------------------
  std::uint64_t spends() const { return spends_; }
  // now() reads now_ through the clock lent to ChipContext; this is not asked.
  SimTime time_now() const final { return now_; }
  // Lets `duration` pass, then takes due interrupts and checks the run's
  // limits. Every register access comes here, so the common case is one
  // compare against the nearest event (a SysTick period ending, the run's
  // time limit) and one against the watched counter; the rest is out of line.
  void spend_time(SimTime duration) {
    ++spends_;
    const SimTime target = now_ + duration;
    if (target >= deadline_ || *watched_ >= watched_reaches_) [[unlikely]] {
      spend_slowly(target);
      return;
    }
    now_ = target;
  }
  // One register access: the firmware is doing something, not spinning.
  void spend_access() {
    spinning_ = false;
    spend_time(access_time_);
  }

  void set_primask(bool masked);
  bool primask() const { return primask_; }
  // 0 in thread mode, else the exception being handled.
  int active_exception() const { return scs_->nvic().running(); }

  // The core clock changed (new source or divider): SysTick keeps counting
  // at the new rate.
  void core_clock_changed();
  std::uint64_t systick_count() const { return systick_fired_; }
  // When the next SysTick period ends, if SysTick runs.
  std::optional<SimTime> next_tick_at() const;
  // Period of the SysTick interrupt at the current clock, 0 when stopped.
  SimTime systick_period() const;
  // Taken interrupts, by exception number.
  std::uint64_t exceptions_taken(int exception) const;

  // The configuration record: what the firmware set up, in order, as the
  // program that runs it words it (the host build's HAL wrappers note each
  // set-up call and register-level set-up); the first 256 are kept.
  const std::vector<std::string>& configuration_calls() const { return configuration_calls_; }
  void trace(std::string call);
  // Hardware misuse the board noticed (an access to an unclocked peripheral,
  // too few flash wait states for the clock), stamped with the time.
  const std::vector<std::string>& diagnostics() const { return diagnostics_; }
  void note(const std::string& what) final;
  // The firmware's accesses since power-on that no register model answered,
  // by address, reads before writes, as the emulated core keeps them.
  std::vector<chips::UnmodelledAccess> unmodelled_accesses() const;

  // --- signals of the chip's register models ---------------------------
  void core_clock_changed(std::uint32_t) final { core_clock_changed(); }
  // Fetch timing is not modelled on the host: the firmware runs natively.
  void flash_timing_changed(const chips::FlashTiming&) final {}
  void raise_irq(int irq) final;
  void lower_irq(int irq) final;

 protected:
  SimulatedCore();
  virtual ~SimulatedCore() = default;

  // Hooks of the concrete board.
  virtual void reset_board() = 0;
  virtual std::uint32_t core_hz() const = 0;
  // The part whose core this is: its interrupt lines, CPUID and CCR at
  // reset, read at each power-on. Until a board names its part, a
  // Cortex-M4 with every line the architecture allows.
  virtual const chips::Part& core_part() const;

  // Hook of the runner: spent time reached the run's limits, or a spend
  // came with no limits set (every spend checks the run then).
  virtual void limit_reached() = 0;
  // The limits the inline spend path checks: time reaching `until` (0: every
  // spend goes to limit_reached()), or `*counter` reaching `reaches`.
  void set_run_limits(SimTime until, const std::uint64_t* counter, std::uint64_t reaches);

  // Power-on: time, the registers, the firmware's RAM, the configuration
  // record, the notes and the wire record cleared, the board reset, and the
  // exception entry set to `vectors`.
  void reset_core(std::span<const Handler> vectors);
  // Time runs to `target`, SysTick periods ending on the way.
  void advance_to(SimTime target);
  void count_spend() { ++spends_; }
  // The handler of an exception in the vector table, or null.
  Handler vector(int exception) const { return vectors_[static_cast<std::size_t>(exception)]; }
  // Whether the firmware spins in an endless loop's CPU primitive, as the
  // runner says; a register access says it does not.
  bool spinning() const { return spinning_; }
  void set_spinning(bool spinning) { spinning_ = spinning; }
  // While host code looks at the board with the firmware parked, accesses
  // cost no time.
  void set_inspecting(bool inspecting) { inspecting_ = inspecting; }

 private:
  void spend_slowly(SimTime target);
  // Recomputes the inline spend path's limits after SysTick, the core clock
  // or the run's limits changed.
  void update_deadline();
  // An access no model answered: counted, and where it was made noted the
  // first time.
  void unmodelled(std::uint32_t address, bool write);
  void take_pending_interrupts();
  std::uint32_t wait_for_change(std::uint32_t aligned, std::uint32_t word);

  // --- what the system control space asks of the core --------------------
  // Core cycles: a count since an anchor, set anew where the clock changes
  // and where SysTick is written, so that a period SysTick starts lasts its
  // cycles from that very moment.
  std::uint64_t cycle_count() const override;
  std::uint32_t clock_hz() const override { return core_hz_; }
  chips::cortex_m::Masks masks() const override { return {.primask = primask_}; }
  void exceptions_changed() override { take_pending_interrupts(); }
  void systick_changed() override;
  // A reset request restarts nothing here: the run goes on, noted.
  void system_reset_requested() override { note("system reset requested (AIRCR.SYSRESETREQ): the run goes on"); }
  void anchor_cycles();
  SimTime time_of_cycle(std::uint64_t cycle) const {
    return cycle_anchor_time_ + cycles_to_time(cycle - cycle_anchor_, core_hz_);
  }
  // SysTick, NVIC and SCB, made anew for the board's part at each power-on.
  void make_system_control(const chips::Part& part);

  RegisterBus bus_;
  // The core clock as the board last reported it (the clock tree's models
  // report every change).
  std::uint32_t core_hz_ = 0;
  // The busy-wait detector: the last read, the wait it was made in (0:
  // none), and how often in a row it gave the same value.
  std::uint32_t poll_address_ = 0;
  std::uint64_t poll_wait_ = 0;
  std::uint32_t poll_value_ = 0;
  std::uint32_t poll_repeats_ = 0;
  // The wait the backend is in now (0: none), and how many have begun.
  std::uint64_t current_wait_ = 0;
  std::uint64_t waits_begun_ = 0;
  bool inspecting_ = false;
  bool spinning_ = false;

  std::vector<Handler> vectors_;
  std::vector<std::string> configuration_calls_;
  std::vector<std::string> diagnostics_;
  std::map<std::pair<std::uint32_t, bool>, chips::UnmodelledAccess> unmodelled_;
  WireRecord wires_;

  SimTime now_ = 0;
  std::uint64_t spends_ = 0;
  bool primask_ = false;

  std::optional<chips::cortex_m::SystemControl> scs_;
  // Core cycle `cycle_anchor_` began at `cycle_anchor_time_`.
  SimTime cycle_anchor_time_ = 0;
  std::uint64_t cycle_anchor_ = 0;
  // SysTick's next wrap as a time, for the inline spend path.
  bool systick_running_ = false;
  SimTime systick_next_ = 0;
  std::uint64_t systick_fired_ = 0;

  // The inline spend path: the time it must not reach (0 sends every spend
  // out of line: no run, or a run that needs the full check) and the counter
  // it watches (a constant zero when there is none).
  SimTime run_until_ = 0;
  const std::uint64_t* run_counter_ = nullptr;
  std::uint64_t run_reaches_ = 0;
  SimTime deadline_ = 0;
  static constexpr std::uint64_t kNothingWatched = 0;
  const std::uint64_t* watched_ = &kNothingWatched;
  std::uint64_t watched_reaches_ = ~std::uint64_t{0};
  // One register access at the current core clock.
  SimTime access_time_ = 0;
};

}  // namespace sim
