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
#include "session/scenario/check.hpp"
#include "session/scenario/scenario.hpp"

namespace scenario {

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

// Every expectation as it was checked, in the order of checking, with the
// panel of that moment.
struct Checked {
  int line = 0;
  std::string source;
  Outcome outcome;
  std::uint64_t passes = 0;
  sim::SimTime at = 0;
  sim::GlassFrame frame;
};

struct RunResult {
  std::uint64_t passes = 0;
  sim::SimTime first_pass_at = 0;  // when the first pass completed
  bool pass_timeout = false;       // a pass (or the start-up) ran past the per-pass limit
  sim::SimTime stalled_since = 0;  // when that pass began
  std::vector<Failure> failures;
  std::uint64_t checked = 0;
  std::vector<Checked> outcomes;
  std::string error;  // the board could not do what the scenario asks
};

struct RunSettings {
  std::string folder;       // the scenario's folder, for relative PNG paths
  std::string name;         // the scenario's file name without its extension, for failure PNGs
  std::string failure_dir;  // where the failure PNGs go (none when empty)
  RunLength fallback;       // the command line's length, for a scenario without one
};

// Runs the scenario from power-on (the session is powered on with the
// scenario's power-on faults already) to its end.
RunResult run(const Scenario& scenario, session::Session& board, const RunSettings& settings);

// The failures as a person reads them: "FILE:LINE: ..." then expected,
// found, where, and the PNG.
std::string describe(const Failure& failure, const std::string& file);

using session::StopReport;

// The same from a scenario's faults: "fault pass 20 spi-fault 0/2=error
// (line 9)"; empty when none of them does.
std::string injected_in(const Scenario& scenario, const host_hal::HalCall& call);

// How the session's run ended; `scenario`, when one ran, names the injected
// faults by its lines.
StopReport report_of(session::Session& session, const Scenario* scenario);

}  // namespace scenario
