// The simulated core that runs the firmware on the host: simulated time, the
// interrupt mask, the exception entry into the firmware's own handlers, and
// the thread of control. SysTick, the NVIC and the SCB are the Cortex-M
// model the emulator uses too (sim/chips/cortex_m), on this core's cycle
// count.
//
// The firmware runs unmodified, endless loops included, on a stack of its
// own (a fiber on the host's thread) that hands control back and forth with
// the host strictly in turn, so a run is deterministic and a hand-over costs
// no more than a function call. The backend calls spend() from
// every HAL operation and CPU primitive: time moves on, due interrupts are
// taken, and the run stops there when its budget is used up. The host then
// looks at the board and either runs on or powers off, which unwinds the
// firmware's stack.
//
// Backend calls made directly from a test (no firmware fiber) run on the
// caller's stack: time moves and interrupts are taken the same way, and a
// call that would wait longer than the direct-call limit throws DirectLimit.
#pragma once

#include <array>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/cortex_m/system_control.hpp"
#include "sim/chips/part.hpp"
#include "sim/chips/register_block.hpp"
#include "sim/core/fault_plan.hpp"
#include "sim/core/register_file.hpp"
#include "sim/core/sim_time.hpp"
#include "sim/core/stack_switch.hpp"
#include "sim/core/wire_record.hpp"

namespace sim {

using Handler = void (*)();

// Exception numbers of the vector table.
constexpr int kResetVector = chips::cortex_m::kReset;
constexpr int kSysTickVector = chips::cortex_m::kSysTick;
constexpr int kFirstIrqVector = chips::cortex_m::kFirstIrq;

struct Budget {
  std::optional<SimTime> until;     // stop once simulated time reaches this
  std::function<bool()> stop_when;  // checked at every backend call
  // The common stop condition without a call through std::function: stop
  // once *counter reaches counter_reaches (checked before stop_when).
  const std::uint64_t* counter = nullptr;
  std::uint64_t counter_reaches = 0;
  std::optional<std::uint64_t> spends;  // stop after this many backend calls
};

enum class StopReason {
  kNotStarted,
  kTime,       // the time budget ran out
  kCondition,  // the stop condition became true
  kSpends,     // the call budget ran out
  kReturned,   // the reset handler returned (never on a real board)
};

const char* to_string(StopReason reason);

// Where the firmware stood when a run stopped.
struct StopInfo {
  StopReason reason = StopReason::kNotStarted;
  SimTime at = 0;
  bool interrupts_masked = false;
  int active_exception = 0;  // 0 in thread mode, else the exception number being handled
  bool spinning = false;     // stopped in an endless loop's CPU primitive
  std::string spinning_in;   // the function that loops, where it can be named
  // The firmware's functions on the stack, main first, for a stop that is not
  // the stop condition (time ran out, the call budget ended); "?" for code
  // the program cannot name.
  std::vector<std::string> call_stack;
};

// Thrown into the firmware's fiber to unwind it at power-off.
struct PowerOff {};
// Thrown by a direct backend call that runs past the direct-call limit.
struct DirectLimit {
  SimTime at;
};

class Machine : public chips::ChipContext, chips::cortex_m::CoreLink {
 public:
  Machine();
  virtual ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine that the backend's operations act on.
  static Machine& active() {
    if (active_ == nullptr) [[unlikely]]
      no_board_powered();
    return *active_;
  }
  static Machine* active_or_null() { return active_; }

  // --- host side -------------------------------------------------------
  // Resets time, registers, the firmware's RAM and the board, and prepares
  // to enter the firmware at vectors[1] on the next run(). `vectors` is the
  // firmware's vector table (word 0, the stack pointer, is not used here).
  void power_on(std::span<const Handler> vectors);
  // Resets everything as power_on() does, for backend calls made directly
  // from a test; no firmware fiber is started.
  void power_on_direct(std::span<const Handler> vectors = {});
  // Runs the firmware until the budget ends or the firmware returns.
  StopInfo run(const Budget& budget);
  StopInfo run_for(SimTime duration);
  // Unwinds the firmware's fiber; the board keeps its last state for inspection.
  void power_off();

  const StopInfo& last_stop() const { return last_stop_; }
  bool firmware_running() const { return fiber_started_ && !firmware_done_; }
  // Numbers that no other board or power-on of this program has had, so that
  // state kept beside the board (the host build's HAL record) knows when to
  // start anew.
  std::uint64_t board_number() const { return board_number_; }
  std::uint64_t power_on_number() const { return power_on_number_; }

  FaultPlan& faults() { return faults_; }
  WireRecord& wires() { return wires_; }
  const WireRecord& wires() const { return wires_; }
  void set_direct_limit(SimTime limit) { direct_limit_ = limit; }

  // Pends a device interrupt line, as a peripheral raising its request would:
  // raise_irq(int) below.
  // Enables or priorities changed: take whatever pending interrupt may now run.
  void interrupts_changed() { take_pending_interrupts(); }

  // --- the register bus ------------------------------------------------
  // Puts a chip's register block on the bus. Addresses no block covers are
  // plain memory in the register file; the system control space is the
  // core's own block.
  void attach(chips::RegisterBlock& block);
  // One access of the backend, `bytes` wide (1 or 4). Each costs a few core
  // cycles. A register read again and again with the same value (a busy
  // wait) lets time run to its block's next change or the next tick.
  // `from` is the code that reads: a busy wait reads at one place again and
  // again, where a read-modify-write just after a wait reads the same
  // register from another.
  std::uint32_t bus_read(std::uint32_t address, std::uint32_t bytes, const void* from = nullptr) {
    const chips::LaneAccess access(address, bytes);
    const std::uint32_t aligned = access.word_address();
    std::uint32_t word;
    // Host code looking at the board while the firmware is parked is a
    // debugger's view: no time passes for it.
    if (inspecting()) [[unlikely]] {
      word = read_word(aligned);
    } else {
      spend_access();
      word = read_word(aligned);
      if (aligned == poll_address_ && word == poll_value_ && from == poll_from_) [[unlikely]] {
        word = wait_for_change(aligned, word);
      } else {
        poll_address_ = aligned;
        poll_from_ = from;
        poll_repeats_ = 0;
      }
      poll_value_ = word;
    }
    return access.extract(word);
  }
  void bus_write(std::uint32_t address, std::uint32_t value, std::uint32_t bytes) {
    if (!inspecting()) [[likely]]
      spend_access();
    poll_address_ = ~0u;
    const chips::LaneAccess access(address, bytes);
    const std::uint32_t aligned = access.word_address();
    const std::uint32_t lanes = access.lanes();
    const std::uint32_t shifted = access.place(value);
    if (const Mapped mapped = block_at(aligned); mapped.block != nullptr) [[likely]] {
      if (!mapped.block->write(aligned - mapped.base, shifted, lanes)) [[unlikely]]
        unmodelled_write(aligned);
      return;
    }
    write_outside_blocks(aligned, shifted, lanes);
  }
  // A register's value as a debugger would show it, without spending time.
  std::uint32_t peek(std::uint32_t address);

  // --- backend side ----------------------------------------------------
  std::uint64_t spends() const { return spends_; }
  // now() reads now_ through the clock lent to ChipContext; this is not asked.
  SimTime time_now() const final { return now_; }
  // Lets `duration` pass, then takes due interrupts and checks the run
  // budget. Every register access comes here, so the common case is one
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
  // Called from the spin of an endless loop, with the caller's address.
  void spin(const void* caller);

  void set_primask(bool masked);
  bool primask() const { return primask_; }

  // The firmware wrote the clock-control registers: the board brings its
  // ready bits and clock tree up to date.
  virtual void rcc_update() {}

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

  // --- signals of the chip's register models ---------------------------
  void core_clock_changed(std::uint32_t) final { core_clock_changed(); }
  // Fetch timing is not modelled on the host: the firmware runs natively.
  void flash_timing_changed(const chips::FlashTiming&) final {}
  void raise_irq(int irq) final;

 protected:
  // Hooks of the concrete board.
  virtual void reset_board() = 0;
  virtual std::uint32_t core_hz() const = 0;
  // The part whose core this is: its interrupt lines, CPUID and CCR at
  // reset, read at each power-on. Until a board names its part, a
  // Cortex-M4 with every line the architecture allows.
  virtual const chips::Part& core_part() const;

 private:
  [[noreturn]] static void no_board_powered();
  void reset_common(std::span<const Handler> vectors);
  static void fiber_entry();
  void firmware_main();
  void enter_firmware();              // host: resume the firmware until it hands back
  void fiber_arrived();               // firmware: control just came to its stack
  void fiber_leaving(bool finished);  // firmware: control is about to go to the host
  void hand_to_host();                // firmware: give control to the host, until it runs the firmware again
  void check_budget();
  void spend_slowly(SimTime target);
  void advance_to(SimTime target);
  // Recomputes the inline spend path's limits after SysTick, the core clock
  // or the run's budget changed.
  void update_deadline();
  bool inspecting() const { return fiber_started_ && !in_firmware_; }
  void unmodelled_write(std::uint32_t aligned);
  void write_outside_blocks(std::uint32_t aligned, std::uint32_t value, std::uint32_t lanes);
  void take_pending_interrupts();
  bool on_firmware_thread() const;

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

  // The block at a bus address, with its base; a null block where no block is.
  struct Mapped {
    chips::RegisterBlock* block = nullptr;
    std::uint32_t base = 0;
  };
  Mapped block_at(std::uint32_t address) {
    const std::uint32_t offset = address - RegisterFile::kPeripheralBase;
    if (offset < RegisterFile::kPeripheralSize)
      return pages_[offset / kPageSize];  // every block here spans whole pages
    return block_outside_window(address);
  }
  Mapped block_outside_window(std::uint32_t address);
  std::uint32_t read_word(std::uint32_t aligned) {
    const Mapped mapped = block_at(aligned);
    return mapped.block != nullptr ? mapped.block->read(aligned - mapped.base).value_or(0)
                                   : RegisterFile::read(aligned);
  }
  std::uint32_t wait_for_change(std::uint32_t aligned, std::uint32_t word);

  // The one board powered at a time; every backend call acts on it.
  inline static Machine* active_ = nullptr;

  std::vector<chips::RegisterBlock*> blocks_;
  // The block at each 1 KiB page of the peripheral window, for a lookup
  // without asking the blocks.
  static constexpr std::uint32_t kPageSize = 0x400u;
  std::array<Mapped, RegisterFile::kPeripheralSize / kPageSize> pages_{};
  // The core clock as the board last reported it (the clock tree's models
  // report every change).
  std::uint32_t core_hz_ = 0;
  Mapped last_block_;
  std::uint32_t last_size_ = 0;
  // The busy-wait detector: the last read and how often in a row it gave the same value.
  std::uint32_t poll_address_ = 0;
  const void* poll_from_ = nullptr;
  std::uint32_t poll_value_ = 0;
  std::uint32_t poll_repeats_ = 0;

  std::vector<Handler> vectors_;
  FaultPlan faults_;
  std::vector<std::string> configuration_calls_;
  std::vector<std::string> diagnostics_;
  WireRecord wires_;
  inline static std::uint64_t numbers_given_ = 0;
  std::uint64_t board_number_ = ++numbers_given_;
  std::uint64_t power_on_number_ = 0;

  SimTime now_ = 0;
  std::uint64_t spends_ = 0;
  bool primask_ = false;

  // SysTick, NVIC and SCB, made anew for the board's part at each power-on.
  std::optional<chips::cortex_m::SystemControl> scs_;
  // Core cycle `cycle_anchor_` began at `cycle_anchor_time_`.
  SimTime cycle_anchor_time_ = 0;
  std::uint64_t cycle_anchor_ = 0;
  // SysTick's next wrap as a time, for the inline spend path.
  bool systick_running_ = false;
  SimTime systick_next_ = 0;
  std::uint64_t systick_fired_ = 0;

  // The firmware's fiber: its own stack on the host's thread, entered and
  // left strictly in turn with the host.
  static constexpr std::size_t kFiberStackBytes = 8u << 20;
  std::unique_ptr<char[]> fiber_stack_;
  StackContext host_context_;
  StackContext firmware_context_;
  bool fiber_started_ = false;
  bool in_firmware_ = false;
  bool firmware_done_ = false;
  bool unwinding_ = false;
  std::exception_ptr escaped_;
  // The stacks as AddressSanitizer tracks them (unused without it).
  [[maybe_unused]] void* host_fake_stack_ = nullptr;
  [[maybe_unused]] void* firmware_fake_stack_ = nullptr;
  [[maybe_unused]] const void* host_stack_bottom_ = nullptr;
  [[maybe_unused]] std::size_t host_stack_size_ = 0;
  Budget budget_;
  std::uint64_t budget_spends_start_ = 0;
  StopInfo last_stop_;
  SimTime direct_limit_ = 3600 * kPicosPerSecond;
  const void* last_spin_caller_ = nullptr;
  std::uint32_t spin_repeats_ = 0;
  bool spinning_ = false;
  // During a run with only a time limit and a counter to watch, the common
  // case of check_budget() in a few instructions.
  bool budget_holds() const {
    return quick_budget_ && now_ < quick_until_ &&
           (budget_.counter == nullptr || *budget_.counter < budget_.counter_reaches);
  }
  bool quick_budget_ = false;
  SimTime quick_until_ = 0;
  // The inline spend path: the time it must not reach (0 sends every spend
  // out of line: no run, or a budget that needs the full check) and the
  // counter it watches (a constant zero when there is none).
  SimTime deadline_ = 0;
  static constexpr std::uint64_t kNothingWatched = 0;
  const std::uint64_t* watched_ = &kNothingWatched;
  std::uint64_t watched_reaches_ = ~std::uint64_t{0};
  // One register access at the current core clock.
  SimTime access_time_ = 0;
};

}  // namespace sim
