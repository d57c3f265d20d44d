// A session: one board powered on with its firmware, driven by a front end
// (talvik-sim, skelmar-sim, the emulator, a scenario, the browser page). The
// board is either the host build (the firmware compiled for this machine on
// the simulated board) or the emulated chip running the real ARM image;
// both sit behind this one interface, so a front end drives either the same
// way and nothing above this layer knows which CPU runs the firmware.
//
// The transmitter's main loop is counted here, once: a pass starts with the
// conversion of the stick's first axis (ADC channel 9), so pass N has ended
// when conversion N + 2 of that channel begins. A pass that does not end
// within the per-pass limit leaves the session overdue: the firmware is
// stuck wherever it waits, endless loop or not.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/inputs.hpp"
#include "session/report.hpp"
#include "sim/boards/transmitter_wiring.hpp"
#include "sim/core/fault_plan.hpp"
#include "host/hal_faults.hpp"
#include "host/hal_record.hpp"
#include "sim/core/sim_time.hpp"
#include "sim/core/wire_record.hpp"
#include "sim/devices/joystick.hpp"
#include "sim/render/glass.hpp"

namespace session {

// The ADC channel whose conversion starts each main-loop pass.
inline constexpr std::uint8_t kPassChannel = sim::TransmitterWiring::kPassChannel;

// Whether `size` bytes from `offset` lie within the variable `symbol` of
// `variable_size` bytes; if not, false with the reason in `error`. The
// sessions' read_variable share it, so all refuse alike.
bool within_variable(const std::string& symbol, std::size_t variable_size, std::size_t offset, std::size_t size,
                     std::string* error);

// How a session is powered on.
struct Config {
  StickInput stick;                                  // where the stick stands (the transmitter)
  sim::FaultPlan faults;                             // what fails in the hardware, from power-on
  host_hal::HalFaultPlan hal_faults;                 // HAL calls that fail, from power-on
  bool trace_calls = false;                          // keep every HAL call, not only the failures
  std::size_t wire_capacity = std::size_t{1} << 16;  // wire events the record keeps
  sim::SimTime pass_limit = kPassTimeout;
};

// How a call of run_pass() ended.
enum class PassEnd : std::uint8_t {
  kDone,     // the pass ended: the next one began
  kUntil,    // simulated time reached the caller's limit first
  kOverdue,  // the pass ran past the per-pass limit (also kept: overdue())
};

class Session {
 public:
  virtual ~Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // --- power ------------------------------------------------------------
  // Powers the board on (again) with the configuration it was made with:
  // faults injected mid-run are gone, the pass count starts again at 0.
  void power_on();
  // Whether main-loop passes are counted: the transmitter's firmware with its
  // pass marker. Without them, a session only runs for a time.
  virtual bool counts_passes() const = 0;

  // --- running ----------------------------------------------------------
  // Runs until the current pass ends or simulated time reaches `until`,
  // whichever comes first; the per-pass limit ends it too.
  PassEnd run_pass(std::optional<sim::SimTime> until = std::nullopt);
  // Runs `count` passes; fewer when one is overdue. Returns the passes run.
  std::uint64_t run_passes(std::uint64_t count);
  // Runs passes until simulated time reaches `until`, then on to `until`
  // whatever the firmware does.
  void run_until(sim::SimTime until);
  // Lets time run to `until` whatever the firmware does.
  void run_to(sim::SimTime until) {
    if (until > now()) run_time(until);
  }

  // --- inputs -----------------------------------------------------------
  // Holds the stick at raw readings (0..4095 each axis) from the next pass on.
  void set_stick(std::array<std::uint16_t, 2> raw);
  const StickInput& stick() const { return config_.stick; }
  // Injects a fault from now on, its pattern counted from the next transfer,
  // conversion or byte; false with the reason when the board cannot.
  bool inject(const Fault& fault, std::string* error);

  // --- what the board shows ---------------------------------------------
  virtual sim::SimTime now() const = 0;
  std::uint64_t passes() const { return passes_; }
  // When the first pass ended (0 before it has).
  sim::SimTime first_pass_at() const { return first_pass_at_; }
  // Passes a second of simulated time since the first pass ended.
  double loop_rate() const;
  bool overdue() const { return overdue_; }
  // When the pass that is overdue began.
  sim::SimTime stalled_since() const { return pass_began_; }
  virtual sim::GlassFrame frame() = 0;
  virtual sim::WireRecord& wires() = 0;
  virtual host_hal::HalCallLog& hal_calls() = 0;
  // The faults the board runs with, as the user gave them.
  virtual sim::FaultPlan faults_as_given() = 0;
  virtual host_hal::HalFaultPlan& hal_faults() = 0;
  FirmwareState state();
  StopReport report();
  // `size` bytes from `offset` into the firmware's variable `symbol`;
  // nullopt with the reason when the build cannot name it or the bytes lie
  // past its end.
  virtual std::optional<std::vector<std::uint8_t>> read_variable(const std::string& symbol, std::size_t offset,
                                                                 std::size_t size, std::string* error) = 0;

 protected:
  explicit Session(Config config) : config_(std::move(config)) {}
  const Config& config() const { return config_; }

  // --- what a board provides ----------------------------------------------
  virtual void power_on_board(const sim::FaultPlan& faults, const host_hal::HalFaultPlan& hal_faults) = 0;
  // Runs until conversion `conversions` of the pass channel has begun (true)
  // or time reaches `until` (false).
  virtual bool run_to_conversion(std::uint64_t conversions, sim::SimTime until) = 0;
  virtual void run_time(sim::SimTime until) = 0;
  virtual sim::Joystick* joystick() = 0;  // null on a board without the stick
  // The board's plan, for faults added while it runs.
  virtual sim::FaultPlan& live_faults() = 0;
  // What the board counts, for faults counted from now on.
  virtual std::uint64_t adc_conversions(std::uint8_t channel) const = 0;
  virtual std::uint64_t spi_bytes_started() const = 0;
  virtual std::uint64_t spi_transfers() const = 0;
  // An endless loop the board sees the firmware in: an error stop (with
  // interrupts masked) or stuck; nullopt when it sees none. `overdue`: the
  // last pass ran past its limit.
  virtual std::optional<FirmwareState> endless_loop(bool overdue) = 0;
  // The innermost function the board can name where the firmware stands.
  virtual std::string innermost_function() = 0;
  // The start-up step main last entered, or empty.
  virtual std::string start_up_step() = 0;
  // Where firmware without passes stands: idle (running) or in the error stop.
  virtual FirmwareState idle_state() = 0;

 private:
  Config config_;
  std::uint64_t passes_ = 0;
  sim::SimTime first_pass_at_ = 0;
  sim::SimTime pass_began_ = 0;
  bool overdue_ = false;
};

}  // namespace session
