#include "sim/machine/simulated_core.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "sim/machine/firmware_ram.hpp"
#include "sim/machine/function_names.hpp"
#include "sim/machine/register_file.hpp"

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

}  // namespace

SimulatedCore::SimulatedCore() : ChipContext(&now_) { make_system_control(kAnyPart); }

const chips::Part& SimulatedCore::core_part() const { return kAnyPart; }

void SimulatedCore::make_system_control(const chips::Part& part) {
  scs_.emplace(static_cast<chips::cortex_m::CoreLink&>(*this), part, has_fpu(part));
  bus_.attach_system(*scs_, SystemControl::kBase, SystemControl::kSize);
}

void SimulatedCore::reset_core(std::span<const Handler> vectors) {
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
  wires_.clear();
  configuration_calls_.clear();
  diagnostics_.clear();
  unmodelled_.clear();
  spinning_ = false;
  RegisterFile::clear();
  poll_address_ = ~0u;
  poll_repeats_ = 0;
  current_wait_ = 0;
  FirmwareRam::restore();
  reset_board();
  core_hz_ = core_hz();
  access_time_ = cycles_to_time(kAccessCycles, core_hz_);
  make_system_control(core_part());
  update_deadline();
}

void SimulatedCore::spend_slowly(SimTime target) {
  if (systick_running_ && systick_next_ <= target) {
    advance_to(target);
  } else {
    now_ = target;
  }
  limit_reached();
}

void SimulatedCore::advance_to(SimTime target) {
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

void SimulatedCore::set_run_limits(SimTime until, const std::uint64_t* counter, std::uint64_t reaches) {
  run_until_ = until;
  run_counter_ = counter;
  run_reaches_ = reaches;
  update_deadline();
}

void SimulatedCore::update_deadline() {
  SimTime deadline = run_until_;
  if (systick_running_) deadline = std::min(deadline, systick_next_);
  deadline_ = deadline;
  watched_ = run_counter_ != nullptr ? run_counter_ : &kNothingWatched;
  watched_reaches_ = run_counter_ != nullptr ? run_reaches_ : ~std::uint64_t{0};
}

void SimulatedCore::set_primask(bool masked) {
  primask_ = masked;
  if (!masked) take_pending_interrupts();
}

// The same register read again in one wait with the same value: a busy
// wait. The block's next event (a byte or a conversion ending) is
// exact, so the read waits for it. Without one, a longer run of reads is a
// wait on the tick or for ever, and time goes on to the next tick, or a
// millisecond at a time until the run's limit.
std::uint32_t SimulatedCore::wait_for_change(std::uint32_t aligned, std::uint32_t word) {
  ++poll_repeats_;
  const RegisterBus::Mapped mapped = bus_.block_at(aligned);
  const SimTime change = mapped.block != nullptr ? mapped.block->next_change() : chips::kNever;
  if (change <= now_ || (change == chips::kNever && poll_repeats_ < kPollsBeforeSkip)) return word;
  SimTime until = now_ + kPicosPerMilli;
  if (const auto tick = next_tick_at(); tick && *tick > now_) until = std::min(until, *tick);
  until = std::min(until, change);
  spend_time(until - now_);
  return bus_.read_word(aligned);
}

void SimulatedCore::unmodelled(std::uint32_t address, bool write) {
  chips::UnmodelledAccess& access = unmodelled_[{address, write}];
  if (access.count++ != 0) return;
  access.address = address;
  access.write = write;
  access.first_at = now_;
  access.function = firmware_location();
}

std::vector<chips::UnmodelledAccess> SimulatedCore::unmodelled_accesses() const {
  std::vector<chips::UnmodelledAccess> accesses;
  for (const auto& [key, access] : unmodelled_) accesses.push_back(access);
  return accesses;
}

void SimulatedCore::raise_irq(int irq) {
  if (irq < 0) return;
  scs_->nvic().set_pending(kFirstIrqVector + irq, true);
  take_pending_interrupts();
}

void SimulatedCore::lower_irq(int irq) {
  if (irq >= 0) scs_->nvic().set_pending(kFirstIrqVector + irq, false);
}

// Handlers run to their end before the next is looked for, on the
// firmware's stack: a handler that pre-empts another is called from inside it.
// A handler's reads are not the polls of a wait it interrupts.
void SimulatedCore::take_pending_interrupts() {
  chips::cortex_m::Nvic& nvic = scs_->nvic();
  for (int ex = scs_->pending_to_take(); ex != 0; ex = scs_->pending_to_take()) {
    nvic.set_pending(ex, false);
    nvic.activate(ex);
    // Without a vector table (direct calls from a test) there is nothing to enter.
    if (const Handler handler = vectors_[static_cast<std::size_t>(ex)]) {
      const std::uint64_t interrupted_wait = std::exchange(current_wait_, 0);
      handler();
      current_wait_ = interrupted_wait;
    }
    nvic.deactivate();
  }
}

void SimulatedCore::trace(std::string call) {
  if (configuration_calls_.size() < 256) configuration_calls_.push_back(std::move(call));
}

void SimulatedCore::note(const std::string& what) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f ms: ", to_millis(now_));
  diagnostics_.push_back(stamp + what);
}

std::uint64_t SimulatedCore::exceptions_taken(int exception) const { return scs_->nvic().taken(exception); }

std::optional<SimTime> SimulatedCore::next_tick_at() const {
  if (!systick_running_) return std::nullopt;
  return systick_next_;
}

SimTime SimulatedCore::systick_period() const { return cycles_to_time(scs_->systick().period_cycles(), core_hz_); }

std::uint64_t SimulatedCore::cycle_count() const {
  // The last cycle begun by now: time_of_cycle rounds to the picosecond,
  // so the one after the whole cycles counted may already have begun.
  const std::uint64_t cycle = cycle_anchor_ + time_to_cycles(now_ - cycle_anchor_time_, core_hz_);
  return time_of_cycle(cycle + 1) <= now_ ? cycle + 1 : cycle;
}

void SimulatedCore::anchor_cycles() {
  cycle_anchor_ = cycle_count();
  cycle_anchor_time_ = now_;
}

void SimulatedCore::systick_changed() {
  // The write happened at this picosecond, not at the start of its cycle:
  // counting starts from here, as the register file's SysTick always did.
  anchor_cycles();
  const std::uint64_t wrap = scs_->systick().next_wrap();
  systick_running_ = wrap != chips::cortex_m::SysTickTimer::kNever;
  systick_next_ = systick_running_ ? time_of_cycle(wrap) : 0;
  update_deadline();
}

void SimulatedCore::core_clock_changed() {
  // The cycles counted so far keep their times; what SysTick has left to
  // count goes at the new rate.
  anchor_cycles();
  core_hz_ = core_hz();
  access_time_ = cycles_to_time(kAccessCycles, core_hz_);
  systick_changed();
}

}  // namespace sim
