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
  std::string folder;       // the scenario's folder, for relative PNG paths
  std::string name;         // the scenario's file name without its extension, for failure PNGs
  std::string failure_dir;  // where the failure PNGs go
  RunLength fallback;       // the command line's length, for a scenario without one
};

// Runs the scenario from power-on (the session is powered on with the
// scenario's power-on faults already) to its end.
RunResult run(const Scenario& scenario, session::Session& board, const RunSettings& settings);

// The failures as a person reads them: "FILE:LINE: ..." then expected,
// found, where, and the PNG.
std::string describe(const Failure& failure, const std::string& file);

}  // namespace scenario
