// The simulated core with the firmware running on it: power-on, runs with a
// budget, and power-off. Boards derive from it (sim/boards/chip_board.hpp).
//
// The firmware runs unmodified, endless loops included, on a fiber of its
// own (sim/machine/fiber.hpp). Every register access and CPU primitive
// spends simulated time on the core; when the run's budget is used up,
// control goes back to the host, which looks at the board and either runs
// on or powers off, which unwinds the firmware's stack.
//
// Backend calls made directly from a test (no firmware fiber) run on the
// caller's stack: time moves and interrupts are taken the same way, and a
// call that would wait longer than the direct-call limit throws DirectLimit.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/core/sim_time.hpp"
#include "sim/machine/fiber.hpp"
#include "sim/machine/simulated_core.hpp"

namespace sim {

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

class Machine : public SimulatedCore {
 public:
  Machine();
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine that the backend's operations act on.
  static Machine& active() {
    if (active_ == nullptr) [[unlikely]]
      no_board_powered();
    return *active_;
  }
  static Machine* active_or_null() { return active_; }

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
  bool firmware_running() const { return fiber_.started() && !fiber_.finished(); }
  // Numbers that no other board or power-on of this program has had, so that
  // state kept beside the board (the host build's HAL record) knows when to
  // start anew.
  std::uint64_t board_number() const { return board_number_; }
  std::uint64_t power_on_number() const { return power_on_number_; }
  void set_direct_limit(SimTime limit) { direct_limit_ = limit; }

  // Called from the spin of an endless loop, with the caller's address.
  void spin(const void* caller);

 private:
  [[noreturn]] static void no_board_powered();
  void reset_common(std::span<const Handler> vectors);
  static void fiber_entry();
  std::exception_ptr firmware_main();
  void enter_firmware();  // host: resume the firmware until it hands back
  void hand_to_host();    // firmware: give control to the host, until it runs the firmware again
  void limit_reached() override;
  void check_budget();
  // The spend path's limits for the run's budget.
  void update_limits();
  // During a run with only a time limit and a counter to watch, the common
  // case of check_budget() in a few instructions.
  bool budget_holds() const {
    return quick_budget_ && now() < quick_until_ &&
           (budget_.counter == nullptr || *budget_.counter < budget_.counter_reaches);
  }

  // The one board powered at a time; every backend call acts on it.
  inline static Machine* active_ = nullptr;
  inline static std::uint64_t numbers_given_ = 0;
  std::uint64_t board_number_ = ++numbers_given_;
  std::uint64_t power_on_number_ = 0;

  FirmwareFiber fiber_;
  Budget budget_;
  std::uint64_t budget_spends_start_ = 0;
  bool quick_budget_ = false;
  SimTime quick_until_ = 0;
  StopInfo last_stop_;
  SimTime direct_limit_ = 3600 * kPicosPerSecond;
  const void* last_spin_caller_ = nullptr;
  std::uint32_t spin_repeats_ = 0;
};

}  // namespace sim
