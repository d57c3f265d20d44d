#include "sim/core/machine.hpp"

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

#include "sim/core/enum_names.hpp"
#include "sim/core/firmware_ram.hpp"
#include "sim/core/function_names.hpp"
#include "sim/core/register_file.hpp"

namespace sim {
namespace {

using chips::cortex_m::SystemControl;

constexpr int kVectorCount = chips::cortex_m::kMaxExceptions;

// A core with every line and register, for a board that names no part.
constexpr chips::Part kAnyPart{.irq_lines = kVectorCount - kFirstIrqVector, .cpuid = 0x410F'C241u};

// The parts' Cortex-M4 cores all have the floating-point unit.
constexpr bool has_fpu(const chips::Part& part) { return ((part.cpuid >> 4) & 0xFFFu) == 0xC24u; }

// A peripheral access: the load or store and the instructions around it.
constexpr std::uint64_t kAccessCycles = 4;
// Reads of one register that return the same value this often in a row are
// a busy wait: time runs on to when something can change.
constexpr std::uint32_t kPollsBeforeSkip = 3;
// Turns of one endless loop's __NOP() after which it waits for the tick.
constexpr std::uint32_t kSpinsBeforeSkip = 1024;

}  // namespace

const char* to_string(StopReason reason) {
  static constexpr auto kNames = enum_names<StopReason::kReturned>(
      "not started", "time budget used", "stop condition met", "call budget used", "reset handler returned");
  return kNames(reason);
}

Machine::Machine() : ChipContext(&now_) {
  scs_.emplace(static_cast<chips::cortex_m::CoreLink&>(*this), kAnyPart, has_fpu(kAnyPart));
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
  cycle_anchor_time_ = 0;
  cycle_anchor_ = 0;
  systick_running_ = false;
  systick_next_ = 0;
  systick_fired_ = 0;
  power_on_number_ = ++numbers_given_;
  wires_.clear();
  configuration_calls_.clear();
  diagnostics_.clear();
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
  const chips::Part& part = core_part();
  scs_.emplace(static_cast<chips::cortex_m::CoreLink&>(*this), part, has_fpu(part));
  update_deadline();
}

const chips::Part& Machine::core_part() const { return kAnyPart; }

void Machine::power_on_direct(std::span<const Handler> vectors) { reset_common(vectors); }

void Machine::power_on(std::span<const Handler> vectors) {
  reset_common(vectors);
  firmware_done_ = false;
  unwinding_ = false;
  if (!fiber_stack_) fiber_stack_.reset(new char[kFiberStackBytes]);  // left uninitialised: pages come as used
  prepare_stack(firmware_context_, fiber_stack_.get(), kFiberStackBytes, &Machine::fiber_entry);
  fiber_started_ = true;
}

void Machine::fiber_entry() {
  Machine& machine = *active_;
  machine.fiber_arrived();
  machine.firmware_main();
  // This fiber is finished: the host resumes and never switches back.
  machine.fiber_leaving(true);
  switch_stacks(machine.firmware_context_, machine.host_context_);
  std::abort();
}

void Machine::firmware_main() {
  if (unwinding_) {
    firmware_done_ = true;
    return;
  }
  try {
    if (vectors_[kResetVector] != nullptr) vectors_[kResetVector]();
    last_stop_ = StopInfo{StopReason::kReturned, now_, primask_, scs_->nvic().running(), false, {}, {}};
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
  switch_stacks(host_context_, firmware_context_);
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
  switch_stacks(firmware_context_, host_context_);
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
  last_stop_ = StopInfo{reason, now_, primask_, scs_->nvic().running(), spinning_, {}, {}};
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
    scs_->take_wrap();  // with TICKINT, pends the exception
    systick_next_ = time_of_cycle(scs_->systick().next_wrap());
    update_deadline();
    ++systick_fired_;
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
  if (address - SystemControl::kBase < SystemControl::kSize) {
    last_block_ = {&*scs_, SystemControl::kBase};
    last_size_ = SystemControl::kSize;
    return last_block_;
  }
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
  RegisterFile::write(aligned, (RegisterFile::read(aligned) & ~lanes) | (value & lanes));
}

std::uint32_t Machine::peek(std::uint32_t address) { return read_word(address & ~3u); }

void Machine::raise_irq(int irq) {
  if (irq < 0) return;
  scs_->nvic().set_pending(kFirstIrqVector + irq, true);
  take_pending_interrupts();
}

// Handlers run to their end before the next is looked for, on the
// firmware's stack: a handler that pre-empts another is called from inside it.
void Machine::take_pending_interrupts() {
  chips::cortex_m::Nvic& nvic = scs_->nvic();
  for (int ex = scs_->pending_to_take(); ex != 0; ex = scs_->pending_to_take()) {
    nvic.set_pending(ex, false);
    nvic.activate(ex);
    // Without a vector table (direct calls from a test) there is nothing to enter.
    if (const Handler handler = vectors_[static_cast<std::size_t>(ex)]) handler();
    nvic.deactivate();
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

std::uint64_t Machine::exceptions_taken(int exception) const { return scs_->nvic().taken(exception); }

std::optional<SimTime> Machine::next_tick_at() const {
  if (!systick_running_) return std::nullopt;
  return systick_next_;
}

SimTime Machine::systick_period() const { return cycles_to_time(scs_->systick().period_cycles(), core_hz_); }

std::uint64_t Machine::cycle_count() const {
  // The last cycle begun by now: time_of_cycle rounds to the picosecond,
  // so the one after the whole cycles counted may already have begun.
  const std::uint64_t cycle = cycle_anchor_ + time_to_cycles(now_ - cycle_anchor_time_, core_hz_);
  return time_of_cycle(cycle + 1) <= now_ ? cycle + 1 : cycle;
}

void Machine::anchor_cycles() {
  cycle_anchor_ = cycle_count();
  cycle_anchor_time_ = now_;
}

void Machine::systick_changed() {
  // The write happened at this picosecond, not at the start of its cycle:
  // counting starts from here, as the register file's SysTick always did.
  anchor_cycles();
  const std::uint64_t wrap = scs_->systick().next_wrap();
  systick_running_ = wrap != chips::cortex_m::SysTickTimer::kNever;
  systick_next_ = systick_running_ ? time_of_cycle(wrap) : 0;
  update_deadline();
}

void Machine::core_clock_changed() {
  // The cycles counted so far keep their times; what SysTick has left to
  // count goes at the new rate.
  anchor_cycles();
  core_hz_ = core_hz();
  access_time_ = cycles_to_time(kAccessCycles, core_hz_);
  systick_changed();
}

}  // namespace sim
