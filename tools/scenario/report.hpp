// How a run ends, told the same way by every simulator: the firmware line of
// the summary (where the firmware stands, the failed HAL call behind an error
// stop and the injected fault behind that), the exit status, and the summary
// as JSON (--summary-json).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "session/report.hpp"
#include "sim/core/fault_plan.hpp"
#include "host/hal_faults.hpp"
#include "host/hal_record.hpp"
#include "sim/core/sim_time.hpp"
#include "tools/cli_values/exit_status.hpp"
#include "session/scenario/check.hpp"
#include "session/scenario/run.hpp"

namespace scenario {

using session::describe;
using session::injected_for;

// The exit statuses as the programs' --help footers print them.
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 the run ended as expected; 1 an output could not be written; 2 bad arguments; "
    "3 an expectation failed, or the firmware ended in an error stop or stopped passing when --expect did not say so.";

using session::StopReport;

// Whether the end matches --expect ("running" or "error-stop").
bool as_expected(const StopReport& report, const std::string& expect);

// The summary's common fields; each program adds its own.
nlohmann::json summary_json(const StopReport& report, double loop_rate);

// Writes `json` to `path`; false with the system's reason.
bool write_json(const nlohmann::json& json, const std::string& path, std::string* error);

// The end of a run: prints a scenario's failures (to stderr), writes the
// summary JSON when asked (`summary` gets the common fields and the
// scenario's outcome added) and gives the exit status. With a scenario that
// checks the firmware's state, the scenario decides; otherwise `expect`
// (--expect) says how the run must end. `run_failure`, when not empty, is a
// failure the program found besides those (the emulator: an overflowed
// stack): it fails the run and goes into the summary. Throws
// cli_values::OutputError when the JSON cannot be written.
int conclude(const StopReport& report, double loop_rate, const RunResult* scenario_result, const Scenario* scenario,
             const std::string& scenario_file, const std::string& expect, const std::string& summary_path,
             nlohmann::json summary, const std::string& run_failure = {});

}  // namespace scenario
