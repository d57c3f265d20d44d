#include "sim/core/machine.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

// AddressSanitizer needs to know when the stack changes under it: GCC says
// it is on with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define RC_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RC_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(RC_ADDRESS_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#endif

#include "sim/core/firmware_ram.hpp"
#include "sim/core/enum_names.hpp"
#include "sim/core/register_file.hpp"

namespace sim {
namespace {

constexpr int kVectorCount = 256;               // room for every exception number of both chips
constexpr std::uint32_t kScbShp = 0xE000ED18u;  // system handler priorities, exceptions 4..15
constexpr std::uint32_t kScbAircr = 0xE000ED0Cu;
constexpr std::uint32_t kNvicIp = 0xE000E400u;  // device line priorities
constexpr std::uint32_t kNvicIser = 0xE000E100u;
constexpr std::uint32_t kSysTickCtrl = 0xE000E010u;
constexpr std::uint32_t kSysTickLoad = 0xE000E014u;
constexpr int kThreadPriority = 0x100;  // below every configurable priority

std::uint8_t read_byte(std::uint32_t address) { return *static_cast<std::uint8_t*>(RegisterFile::at(address)); }

// Saves where the caller stands in `from` and continues at `to`; returns
// when something switches back to `from`. The same as swapcontext(), which
// AddressSanitizer intercepts only to warn on every program's output that it
// cannot follow the switch; it is told of each one by name instead.
void switch_context(ucontext_t& from, const ucontext_t& to) {
  volatile bool returning = false;  // in memory: the second return from getcontext reads it anew
  getcontext(&from);
  if (!returning) {
    returning = true;
    setcontext(&to);
  }
}

// A peripheral access: the load or store and the instructions around it.
constexpr std::uint64_t kAccessCycles = 4;
// Reads of one register that return the same value this often in a row are
// a busy wait: time runs on to when something can change.
constexpr std::uint32_t kPollsBeforeSkip = 3;
// Turns of one endless loop's __NOP() after which it waits for the tick.
constexpr std::uint32_t kSpinsBeforeSkip = 1024;

// System control space registers with side effects (ARMv7-M ARM §B3.2, §B3.3, §B3.4).
constexpr std::uint32_t kSysTickVal = 0xE000E018u;
constexpr std::uint32_t kNvicIcer = 0xE000E180u;
constexpr std::uint32_t kNvicIspr = 0xE000E200u;
constexpr std::uint32_t kNvicIcpr = 0xE000E280u;
constexpr std::uint32_t kNvicWords = 8;
constexpr std::uint32_t kScbCpuid = 0xE000ED00u;
constexpr std::uint32_t kAircrKey = 0x05FAu;          // written to VECTKEY, or the write is ignored
constexpr std::uint32_t kAircrKeyRead = 0xFA050000u;  // what VECTKEY reads as

// The firmware's part of the current thread's stack, main first: the frames
// from main inward up to the simulator's own code. Link-time wrappers of the
// HAL are left out; they are the HAL call seen twice.
std::vector<std::string> firmware_call_stack() {
  void* frames[64];
  const int depth = backtrace(frames, 64);
  std::vector<std::string> inner_first;
  for (int i = 0; i < depth; ++i) {
    // A return address points after the call; one byte back is inside it.
    std::string name = host_function_at(static_cast<const char*>(frames[i]) - 1);
    if (name == "main") {
      inner_first.push_back(name);
      return {inner_first.rbegin(), inner_first.rend()};
    }
    if (name.empty()) name = "?";
    const std::string qualified = name.substr(0, name.find('('));
    if (qualified.find("sim::") != std::string::npos || qualified.find("host_hal::") != std::string::npos ||
        name.starts_with("std::")) {
      inner_first.clear();  // the simulator's frames lie inside the firmware's
      continue;
    }
    if (name.starts_with("__wrap_")) continue;
    if (name == "?" && !inner_first.empty() && inner_first.back() == "?") continue;
    inner_first.push_back(name);
  }
  return {};  // not on a firmware stack that reaches main
}

}  // namespace

const char* to_string(StopReason reason) {
  static constexpr auto kNames = enum_names<StopReason::kReturned>(
      "not started", "time budget used", "stop condition met", "call budget used", "reset handler returned");
  return kNames(reason);
}

const char* to_string(InitCall call) {
  static constexpr auto kNames = enum_names<InitCall::kUartInit>(
      "initialisation", "oscillator set-up", "bus clock set-up", "peripheral clock set-up", "ADC set-up",
      "ADC channel set-up", "SPI set-up", "UART set-up");
  return kNames(call);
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
  vectors_.assign(kVectorCount, nullptr);
  for (std::size_t i = 0; i < vectors.size() && i < vectors_.size(); ++i) vectors_[i] = vectors[i];
  now_ = 0;
  spends_ = 0;
  primask_ = false;
  active_exception_ = 0;
  exception_stack_.clear();
  pending_.assign(kVectorCount, false);
  taken_.assign(kVectorCount, 0);
  systick_running_ = false;
  systick_hz_ = 0;
  systick_reload_cycles_ = 0;
  systick_next_ = 0;
  systick_fired_ = 0;
  wires_.clear();
  hal_calls_.reset();
  configuration_calls_.clear();
  diagnostics_.clear();
  init_calls_.fill(0);
  last_stop_ = {};
  spinning_ = false;
  last_spin_caller_ = nullptr;
  RegisterFile::clear();
  poll_address_ = ~0u;
  poll_repeats_ = 0;
  FirmwareRam::restore();
  reset_board();
  core_hz_ = core_hz();
  access_time_ = cycles_to_time(kAccessCycles, core_hz_);
  update_deadline();
}

void Machine::power_on_direct(std::span<const Handler> vectors) { reset_common(vectors); }

void Machine::power_on(std::span<const Handler> vectors) {
  reset_common(vectors);
  firmware_done_ = false;
  unwinding_ = false;
  if (!fiber_stack_) fiber_stack_.reset(new char[kFiberStackBytes]);  // left uninitialised: pages come as used
  getcontext(&firmware_context_);
  firmware_context_.uc_stack.ss_sp = fiber_stack_.get();
  firmware_context_.uc_stack.ss_size = kFiberStackBytes;
  firmware_context_.uc_link = &host_context_;
  makecontext(&firmware_context_, &Machine::fiber_entry, 0);
  fiber_started_ = true;
}

void Machine::fiber_entry() {
  Machine& machine = *active_;
  machine.fiber_arrived();
  machine.firmware_main();
  // Returning resumes the host through uc_link; this fiber is finished.
  machine.fiber_leaving(true);
}

void Machine::firmware_main() {
  if (unwinding_) {
    firmware_done_ = true;
    return;
  }
  try {
    if (vectors_[kResetVector] != nullptr) vectors_[kResetVector]();
    last_stop_ = StopInfo{StopReason::kReturned, now_, primask_, active_exception_, false, {}, {}};
  } catch (const PowerOff&) {
    // Power removed: the stack is gone, which is all there is to do.
  } catch (...) {
    // Not the firmware's doing (the simulator ran out of memory, say): the
    // host hears of it where it resumed the firmware.
    escaped_ = std::current_exception();
  }
  firmware_done_ = true;
}

// Control passes between the host and the firmware's fiber strictly in turn,
// on one thread. AddressSanitizer is told of each switch of stacks.
void Machine::enter_firmware() {
  in_firmware_ = true;
#if defined(RC_ADDRESS_SANITIZER)
  __sanitizer_start_switch_fiber(&host_fake_stack_, fiber_stack_.get(), kFiberStackBytes);
#endif
  switch_context(host_context_, firmware_context_);
#if defined(RC_ADDRESS_SANITIZER)
  __sanitizer_finish_switch_fiber(host_fake_stack_, nullptr, nullptr);
#endif
  in_firmware_ = false;
  if (escaped_) {
    fiber_started_ = false;
    std::rethrow_exception(std::exchange(escaped_, nullptr));
  }
}

void Machine::fiber_arrived() {
#if defined(RC_ADDRESS_SANITIZER)
  __sanitizer_finish_switch_fiber(firmware_fake_stack_, &host_stack_bottom_, &host_stack_size_);
#endif
}

void Machine::fiber_leaving(bool finished) {
#if defined(RC_ADDRESS_SANITIZER)
  __sanitizer_start_switch_fiber(finished ? nullptr : &firmware_fake_stack_, host_stack_bottom_, host_stack_size_);
#else
  (void)finished;
#endif
}

StopInfo Machine::run(const Budget& budget) {
  if (!fiber_started_ || firmware_done_) return last_stop_;
  budget_ = budget;
  budget_spends_start_ = spends_;
  quick_budget_ = !budget_.stop_when && !budget_.spends;
  quick_until_ = budget_.until.value_or(~SimTime{0});
  update_deadline();
  enter_firmware();
  quick_budget_ = false;
  update_deadline();
  return last_stop_;
}

StopInfo Machine::run_for(SimTime duration) {
  Budget budget;
  budget.until = now_ + duration;
  return run(budget);
}

void Machine::power_off() {
  if (!fiber_started_) return;
  if (!firmware_done_) {
    unwinding_ = true;
    enter_firmware();  // the firmware's stack unwinds from where it stopped
  }
  fiber_started_ = false;
  unwinding_ = false;
}

bool Machine::on_firmware_thread() const { return in_firmware_; }

void Machine::hand_to_host() {
  fiber_leaving(false);
  switch_context(firmware_context_, host_context_);
  fiber_arrived();
  if (unwinding_) throw PowerOff{};
}

void Machine::check_budget() {
  if (!on_firmware_thread()) {
    if (now_ > direct_limit_) throw DirectLimit{now_};
    return;
  }
  StopReason reason = StopReason::kNotStarted;
  if (budget_.until && now_ >= *budget_.until) {
    reason = StopReason::kTime;
  } else if (budget_.spends && spends_ - budget_spends_start_ >= *budget_.spends) {
    reason = StopReason::kSpends;
  } else if ((budget_.counter != nullptr && *budget_.counter >= budget_.counter_reaches) ||
             (budget_.stop_when && budget_.stop_when())) {
    reason = StopReason::kCondition;
  } else {
    return;
  }
  last_stop_ = StopInfo{reason, now_, primask_, active_exception_, spinning_, {}, {}};
  if (spinning_ && last_spin_caller_ != nullptr) {
    last_stop_.spinning_in = host_function_at(last_spin_caller_);
    if (last_stop_.spinning_in.empty()) {
      char text[32];
      std::snprintf(text, sizeof text, "%p", last_spin_caller_);
      last_stop_.spinning_in = text;
    }
  }
  if (reason != StopReason::kCondition) last_stop_.call_stack = firmware_call_stack();
  hand_to_host();
}

void Machine::spin(const void* caller) {
  ++spends_;
  // One turn of a branch-to-self loop around the primitive: a few cycles.
  SimTime target = now_ + cycles_to_time(3, core_hz());
  // A loop that goes round this often with nothing done in between waits
  // for what only an interrupt changes (the tick count of a delay, say):
  // time runs on to the next tick, or to the run's end if that comes first.
  // A counted delay of a few microseconds never gets that far.
  spin_repeats_ = spinning_ && caller == last_spin_caller_ ? spin_repeats_ + 1 : 0;
  if (spin_repeats_ >= kSpinsBeforeSkip && systick_running_ && systick_next_ > target) {
    target = systick_next_;
    if (budget_.until && on_firmware_thread() && *budget_.until > now_) target = std::min(target, *budget_.until);
    spin_repeats_ = 0;
  }
  advance_to(target);
  spinning_ = true;
  last_spin_caller_ = caller;
  check_budget();
}

void Machine::spend_slowly(SimTime target) {
  if (systick_running_ && systick_next_ <= target) {
    advance_to(target);
  } else {
    now_ = target;
  }
  if (!budget_holds()) check_budget();
}

void Machine::advance_to(SimTime target) {
  while (systick_running_ && systick_next_ <= target) {
    now_ = systick_next_;
    systick_next_ += cycles_to_time(systick_reload_cycles_, systick_hz_);
    update_deadline();
    ++systick_fired_;
    if (RegisterFile::read(kSysTickCtrl) & 2u) pending_[kSysTickVector] = true;  // TICKINT
    take_pending_interrupts();
  }
  if (target > now_) now_ = target;
}

void Machine::update_deadline() {
  SimTime deadline = quick_budget_ ? quick_until_ : 0;
  if (systick_running_) deadline = std::min(deadline, systick_next_);
  deadline_ = deadline;
  const bool watching = quick_budget_ && budget_.counter != nullptr;
  watched_ = watching ? budget_.counter : &kNothingWatched;
  watched_reaches_ = watching ? budget_.counter_reaches : ~std::uint64_t{0};
}

void Machine::set_primask(bool masked) {
  primask_ = masked;
  if (!masked) take_pending_interrupts();
}

// ------------------------------------------------------------ register bus --

void Machine::attach(chips::RegisterBlock& block) {
  blocks_.push_back(&block);
  const std::uint64_t end = std::uint64_t{block.base()} + block.size();
  for (std::uint64_t page = block.base() & ~(kPageSize - 1); page < end; page += kPageSize) {
    const std::uint64_t index = (page - RegisterFile::kPeripheralBase) / kPageSize;
    if (page >= RegisterFile::kPeripheralBase && index < pages_.size()) pages_[index] = {&block, block.base()};
  }
}

Machine::Mapped Machine::block_outside_window(std::uint32_t address) {
  // Accesses come in runs on one block: the last block's window is kept
  // without asking it again.
  if (address - last_block_.base < last_size_) return last_block_;
  for (chips::RegisterBlock* block : blocks_) {
    if (address - block->base() < block->size()) {
      last_block_ = {block, block->base()};
      last_size_ = block->size();
      return last_block_;
    }
  }
  return {};
}

// The same register read again, from the same code, with the same value: a
// busy wait. The block's next event (a byte or a conversion ending) is
// exact, so the read waits for it. Without one, a longer run of reads is a wait on the tick or
// for ever, and time goes on to the next tick, or a millisecond at a time
// until the budget ends.
std::uint32_t Machine::wait_for_change(std::uint32_t aligned, std::uint32_t word) {
  ++poll_repeats_;
  const Mapped mapped = block_at(aligned);
  const SimTime change = mapped.block != nullptr ? mapped.block->next_change() : chips::kNever;
  if (change <= now_ || (change == chips::kNever && poll_repeats_ < kPollsBeforeSkip)) return word;
  SimTime until = now_ + kPicosPerMilli;
  if (const auto tick = next_tick_at(); tick && *tick > now_) until = std::min(until, *tick);
  until = std::min(until, change);
  spend_time(until - now_);
  return read_word(aligned);
}

void Machine::unmodelled_write(std::uint32_t aligned) {
  note("write to unmodelled register " + std::to_string(aligned));
}

void Machine::write_outside_blocks(std::uint32_t aligned, std::uint32_t value, std::uint32_t lanes) {
  if (aligned >= RegisterFile::kScsBase && aligned - RegisterFile::kScsBase < RegisterFile::kScsSize) {
    scs_write(aligned, value, lanes);
    return;
  }
  RegisterFile::write(aligned, (RegisterFile::read(aligned) & ~lanes) | (value & lanes));
}

std::uint32_t Machine::peek(std::uint32_t address) { return read_word(address & ~3u); }

void Machine::scs_write(std::uint32_t address, std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t bits = value & lanes;
  const auto word = [address](std::uint32_t base) { return (address - base) / 4; };
  if (address >= kNvicIser && address < kNvicIser + 4 * kNvicWords) {
    RegisterFile::write(address, RegisterFile::read(address) | bits);  // write one to enable
    take_pending_interrupts();
  } else if (address >= kNvicIcer && address < kNvicIcer + 4 * kNvicWords) {
    const std::uint32_t iser = kNvicIser + 4 * word(kNvicIcer);
    RegisterFile::write(iser, RegisterFile::read(iser) & ~bits);  // write one to disable
  } else if (address >= kNvicIspr && address < kNvicIspr + 4 * kNvicWords) {
    for (std::uint32_t bit = 0; bit < 32; ++bit) {
      const std::size_t exception = kFirstIrqVector + 32 * word(kNvicIspr) + bit;
      if (((bits >> bit) & 1u) != 0 && exception < pending_.size()) pending_[exception] = true;
    }
    take_pending_interrupts();
  } else if (address >= kNvicIcpr && address < kNvicIcpr + 4 * kNvicWords) {
    for (std::uint32_t bit = 0; bit < 32; ++bit) {
      const std::size_t exception = kFirstIrqVector + 32 * word(kNvicIcpr) + bit;
      if (((bits >> bit) & 1u) != 0 && exception < pending_.size()) pending_[exception] = false;
    }
  } else if (address == kScbAircr) {
    // Only a write with the key counts; of its fields, the host keeps PRIGROUP.
    if (((value >> 16) & 0xFFFFu) == kAircrKey && (lanes >> 16) == 0xFFFFu) {
      RegisterFile::write(address, kAircrKeyRead | (value & 0x700u));
    }
  } else if (address == kScbCpuid) {
    // read-only
  } else if (address >= kSysTickCtrl && address <= kSysTickVal) {
    // Any write to VAL clears the counter.
    RegisterFile::write(address, address == kSysTickVal ? 0u : (RegisterFile::read(address) & ~lanes) | bits);
    systick_written();
  } else {
    RegisterFile::write(address, (RegisterFile::read(address) & ~lanes) | bits);
  }
}

void Machine::raise_irq(int irq) {
  if (irq < 0 || kFirstIrqVector + irq >= kVectorCount) return;
  pending_[static_cast<std::size_t>(kFirstIrqVector + irq)] = true;
  take_pending_interrupts();
}

std::uint8_t Machine::priority_of(int exception) const {
  if (exception == kSysTickVector || (exception >= 4 && exception < kFirstIrqVector)) {
    return read_byte(kScbShp + static_cast<std::uint32_t>(exception - 4));
  }
  return read_byte(kNvicIp + static_cast<std::uint32_t>(exception - kFirstIrqVector));
}

int Machine::pending_exception_to_take() const {
  if (primask_) return 0;
  // Group priority: the bits above the binary point that PRIGROUP sets.
  const std::uint32_t prigroup = (RegisterFile::read(kScbAircr) >> 8) & 7u;
  const auto group = [prigroup](int priority) { return priority >> (prigroup + 1); };
  const int current = active_exception_ == 0 ? kThreadPriority : priority_of(active_exception_);
  int best = 0;
  int best_priority = kThreadPriority;
  for (int ex = 2; ex < kVectorCount; ++ex) {
    if (!pending_[static_cast<std::size_t>(ex)]) continue;
    if (ex >= kFirstIrqVector) {
      const auto line = static_cast<std::uint32_t>(ex - kFirstIrqVector);
      if (((RegisterFile::read(kNvicIser + (line / 32) * 4) >> (line % 32)) & 1u) == 0) continue;
    }
    const int priority = priority_of(ex);
    // Lower number wins; equal numbers go by exception number.
    if (best == 0 || priority < best_priority) {
      best = ex;
      best_priority = priority;
    }
  }
  if (best == 0) return 0;
  if (active_exception_ != 0 && group(best_priority) >= group(current)) return 0;
  return best;
}

void Machine::take_pending_interrupts() {
  for (int ex = pending_exception_to_take(); ex != 0; ex = pending_exception_to_take()) {
    pending_[static_cast<std::size_t>(ex)] = false;
    ++taken_[static_cast<std::size_t>(ex)];
    const Handler handler = vectors_[static_cast<std::size_t>(ex)];
    if (handler == nullptr) continue;  // no vector table given: nothing to enter
    exception_stack_.push_back(active_exception_);
    active_exception_ = ex;
    handler();
    active_exception_ = exception_stack_.back();
    exception_stack_.pop_back();
  }
}

void Machine::trace(std::string call) {
  if (configuration_calls_.size() < 256) configuration_calls_.push_back(std::move(call));
}

void Machine::note(const std::string& what) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f ms: ", to_millis(now_));
  diagnostics_.push_back(stamp + what);
}

std::uint64_t Machine::exceptions_taken(int exception) const {
  if (exception < 0 || exception >= static_cast<int>(taken_.size())) return 0;
  return taken_[static_cast<std::size_t>(exception)];
}

std::optional<SimTime> Machine::next_tick_at() const {
  if (!systick_running_) return std::nullopt;
  return systick_next_;
}

SimTime Machine::systick_period() const {
  if (!systick_running_) return 0;
  return cycles_to_time(systick_reload_cycles_, systick_hz_);
}

void Machine::systick_written() {
  const std::uint32_t ctrl = RegisterFile::read(kSysTickCtrl);
  systick_running_ = (ctrl & 1u) != 0;
  systick_reload_cycles_ = (RegisterFile::read(kSysTickLoad) & 0x00FFFFFFu) + 1u;
  systick_hz_ = (ctrl & 4u) ? core_hz() : core_hz() / 8;
  // Writing VAL cleared the counter: a full period from now.
  systick_next_ = now_ + cycles_to_time(systick_reload_cycles_, systick_hz_);
  update_deadline();
}

void Machine::core_clock_changed() {
  core_hz_ = core_hz();
  access_time_ = cycles_to_time(kAccessCycles, core_hz_);
  if (!systick_running_) return;
  const std::uint32_t ctrl = RegisterFile::read(kSysTickCtrl);
  const std::uint32_t new_hz = (ctrl & 4u) ? core_hz() : core_hz() / 8;
  if (new_hz == systick_hz_) return;
  // The counter keeps its value; what is left of it now counts at the new rate.
  const SimTime left = systick_next_ - now_;
  const std::uint64_t cycles_left = static_cast<std::uint64_t>(
      (static_cast<unsigned __int128>(left) * systick_hz_ + kPicosPerSecond / 2) / kPicosPerSecond);
  systick_hz_ = new_hz;
  systick_next_ = now_ + cycles_to_time(cycles_left, systick_hz_);
  update_deadline();
}

}  // namespace sim
