#include "sim/machine/machine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sim/core/enum_names.hpp"
#include "sim/machine/function_names.hpp"

namespace sim {
namespace {

// Turns of one endless loop's __NOP() after which it waits for the tick.
constexpr std::uint32_t kSpinsBeforeSkip = 1024;

}  // namespace

const char* to_string(StopReason reason) {
  static constexpr auto kNames = enum_names<StopReason::kReturned>(
      "not started", "time budget used", "stop condition met", "call budget used", "reset handler returned");
  return kNames(reason);
}

Machine::Machine() {
  if (active_ != nullptr) {
    std::fprintf(stderr, "simulated board: only one board can be powered at a time\n");
    std::abort();
  }
  active_ = this;
}

Machine::~Machine() {
  power_off();
  active_ = nullptr;
}

void Machine::no_board_powered() {
  std::fprintf(stderr, "simulated board: a platform call was made with no board powered\n");
  std::abort();
}

void Machine::reset_common(std::span<const Handler> vectors) {
  power_off();
  power_on_number_ = ++numbers_given_;
  last_stop_ = {};
  last_spin_caller_ = nullptr;
  reset_core(vectors);
}

void Machine::power_on_direct(std::span<const Handler> vectors) { reset_common(vectors); }

void Machine::power_on(std::span<const Handler> vectors) {
  reset_common(vectors);
  fiber_.start(&Machine::fiber_entry);
  set_inspecting(true);
}

void Machine::fiber_entry() {
  Machine& machine = *active_;
  machine.fiber_.arrived();
  machine.fiber_.finish(machine.firmware_main());
}

std::exception_ptr Machine::firmware_main() {
  if (fiber_.unwinding()) return nullptr;
#if defined(__cpp_exceptions)
  try {
#endif
    const Handler reset = vector(kResetVector);
    if (reset != nullptr) reset();
    last_stop_ = StopInfo{StopReason::kReturned, now(), primask(), active_exception(), false, {}, {}};
#if defined(__cpp_exceptions)
  } catch (const PowerOff&) {
    // Power removed: the stack is gone, which is all there is to do.
  } catch (...) {
    // Not the firmware's doing (the simulator ran out of memory, say): the
    // host hears of it where it resumed the firmware.
    return std::current_exception();
  }
#endif
  return nullptr;
}

void Machine::enter_firmware() {
  set_inspecting(false);
  fiber_.resume();
  set_inspecting(fiber_.started());
}

StopInfo Machine::run(const Budget& budget) {
  if (!fiber_.started() || fiber_.finished()) return last_stop_;
  budget_ = budget;
  budget_spends_start_ = spends();
  quick_budget_ = !budget_.stop_when && !budget_.spends;
  quick_until_ = budget_.until.value_or(~SimTime{0});
  update_limits();
  enter_firmware();
  quick_budget_ = false;
  update_limits();
  return last_stop_;
}

StopInfo Machine::run_for(SimTime duration) {
  Budget budget;
  budget.until = now() + duration;
  return run(budget);
}

void Machine::power_off() {
  if (!fiber_.started()) return;
  set_inspecting(false);
  fiber_.unwind();
}

void Machine::hand_to_host() {
  fiber_.yield();
#if defined(__cpp_exceptions)
  if (fiber_.unwinding()) throw PowerOff{};
#endif
}

void Machine::update_limits() {
  const bool watching = quick_budget_ && budget_.counter != nullptr;
  set_run_limits(quick_budget_ ? quick_until_ : 0, watching ? budget_.counter : nullptr,
                 watching ? budget_.counter_reaches : 0);
}

void Machine::limit_reached() {
  if (!budget_holds()) check_budget();
}

void Machine::check_budget() {
  if (!fiber_.in_firmware()) {
#if defined(__cpp_exceptions)
    if (now() > direct_limit_) throw DirectLimit{now()};
#else
    if (now() > direct_limit_) std::abort();  // a direct call that never ends
#endif
    return;
  }
  StopReason reason = StopReason::kNotStarted;
  if (budget_.until && now() >= *budget_.until) {
    reason = StopReason::kTime;
  } else if (budget_.spends && spends() - budget_spends_start_ >= *budget_.spends) {
    reason = StopReason::kSpends;
  } else if ((budget_.counter != nullptr && *budget_.counter >= budget_.counter_reaches) ||
             (budget_.stop_when && budget_.stop_when())) {
    reason = StopReason::kCondition;
  } else {
    return;
  }
  last_stop_ = StopInfo{reason, now(), primask(), active_exception(), spinning(), {}, {}};
  if (spinning() && last_spin_caller_ != nullptr) {
    last_stop_.spinning_in = host_function_at(last_spin_caller_);
    if (last_stop_.spinning_in.empty()) {
      char text[32];
      std::snprintf(text, sizeof text, "%p", last_spin_caller_);
      last_stop_.spinning_in = text;
    }
  } else if (spinning()) {
    last_stop_.spinning_in = firmware_location();  // no code addresses here: the stack tells
  }
  if (reason != StopReason::kCondition) last_stop_.call_stack = firmware_call_stack();
  hand_to_host();
}

void Machine::spin(const void* caller) {
  count_spend();
  // One turn of a branch-to-self loop around the primitive: a few cycles.
  SimTime target = now() + cycles_to_time(3, core_hz());
  // A loop that goes round this often with nothing done in between waits
  // for what only an interrupt changes (the tick count of a delay, say):
  // time runs on to the next tick, or to the run's end if that comes first.
  // A counted delay of a few microseconds never gets that far.
  spin_repeats_ = spinning() && caller == last_spin_caller_ ? spin_repeats_ + 1 : 0;
  const auto tick = next_tick_at();
  if (spin_repeats_ >= kSpinsBeforeSkip && tick && *tick > target) {
    target = *tick;
    if (budget_.until && fiber_.in_firmware() && *budget_.until > now()) target = std::min(target, *budget_.until);
    spin_repeats_ = 0;
  }
  advance_to(target);
  set_spinning(true);
  last_spin_caller_ = caller;
  check_budget();
}

}  // namespace sim
