// Running a scenario on a board: the stick and faults pass by pass, each
// expectation checked at its pass or time, and a failed one reported with
// what was expected, what was found, where, and the panel of that moment as
// a PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/sim_time.hpp"
#include "tools/scenario/check.hpp"
#include "tools/scenario/scenario.hpp"

namespace scenario {

// A board a scenario can drive: talvik-sim's simulated board or the
// emulated chip.
class Board : public Target {
 public:
  virtual sim::SimTime now() = 0;
  // Sets the stick for main-loop pass `pass` (counted from 0).
  virtual void set_stick_for_pass(std::uint64_t pass) = 0;
  // Runs until the next main-loop pass begins (true) or simulated time
  // reaches `until` (false).
  virtual bool run_pass(sim::SimTime until) = 0;
  // Lets time run to `until` whatever the firmware does.
  virtual void run_to(sim::SimTime until) = 0;
  // Injects a fault from now on, its pattern counted from the next transfer
  // or conversion; false with the reason when this board cannot.
  virtual bool add_fault(const Fault& fault, std::string* error) = 0;

  // A pass ran past the per-pass limit: from then on the firmware's state
  // is stuck, wherever it waits.
  void set_pass_overdue() { pass_overdue_ = true; }
  bool pass_overdue() const { return pass_overdue_; }

 private:
  bool pass_overdue_ = false;
};

// A fault of the chip model from now on: an ADC conversion or the SPI clock
// that stalls, its pattern counted from the conversions and bytes the chip
// has seen so far. `chip` is the simulated board or the emulated chip, which
// count alike; false for any other fault.
template <class Chip>
bool add_chip_fault(Chip& chip, const Fault& fault) {
  if (const auto* stall = std::get_if<sim::AdcStall>(&fault.what)) {
    sim::AdcStall from_now = *stall;
    from_now.conversions.first += chip.adc_conversions(stall->channel);
    chip.faults().adc_stalls.push_back(from_now);
    return true;
  }
  if (const auto* stall = std::get_if<sim::SpiStall>(&fault.what)) {
    chip.faults().spi_stall = sim::SpiStall{stall->byte + chip.spi_bytes_started()};
    return true;
  }
  return false;
}

struct RunLength {
  std::optional<std::uint64_t> passes;
  std::optional<double> ms;
};

struct Failure {
  int line = 0;
  std::string source;
  Outcome outcome;
  std::uint64_t passes = 0;  // passes completed when it was checked
  sim::SimTime at = 0;
  std::string png;  // the panel of that moment, or empty when it could not be written
};

struct RunResult {
  std::uint64_t passes = 0;
  sim::SimTime first_pass_at = 0;  // when the first pass completed
  bool pass_timeout = false;       // a pass (or the start-up) ran past the per-pass limit
  sim::SimTime stalled_since = 0;  // when that pass began
  std::vector<Failure> failures;
  std::uint64_t checked = 0;
  std::string error;  // the board could not do what the scenario asks
};

struct RunSettings {
  std::string folder;           // the scenario's folder, for relative PNG paths
  std::string name;             // the scenario's file name without its extension, for failure PNGs
  std::string failure_dir;      // where the failure PNGs go
  RunLength fallback;           // the command line's length, for a scenario without one
  sim::SimTime pass_limit = 0;  // the per-pass limit
};

// Runs the scenario from power-on (the board is powered with the scenario's
// power-on faults already) to its end.
RunResult run(const Scenario& scenario, Board& board, const RunSettings& settings);

// The failures as a person reads them: "FILE:LINE: ..." then expected,
// found, where, and the PNG.
std::string describe(const Failure& failure, const std::string& file);

}  // namespace scenario
