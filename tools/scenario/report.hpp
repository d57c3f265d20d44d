// How a run ends, told the same way by every simulator: the firmware line of
// the summary (where the firmware stands, the failed HAL call behind an error
// stop and the injected fault behind that), the exit status, and the summary
// as JSON (--summary-json).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "host/hal_faults.hpp"
#include "host/hal_record.hpp"
#include "sim/core/fault_plan.hpp"
#include "sim/core/sim_time.hpp"
#include "tools/cli_values/exit_status.hpp"
#include "tools/scenario/check.hpp"
#include "tools/scenario/run.hpp"

namespace scenario {

// The exit statuses as the programs' --help footers print them.
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 the run ended as expected; 1 an output could not be written; 2 bad arguments; "
    "3 an expectation failed, or the firmware ended in an error stop or stopped passing when --expect did not say so.";

struct StopReport {
  FirmwareState state;
  std::uint64_t passes = 0;
  sim::SimTime now = 0;
  bool pass_timeout = false;  // a pass, or the start-up, ran past the per-pass limit
  sim::SimTime pass_limit = 0;
  sim::SimTime stalled_since = 0;  // when that pass (or the power-on) began
  std::optional<host_hal::HalCall> failed_call;
  std::uint64_t failed_calls = 0;  // calls from the firmware that failed, all told
  std::string injected;            // the injected fault behind the failed call, as its option
};

// The injected fault of the board's plan or the HAL's that makes `call`
// fail, as the option that asks for it ("--crystal-missing", "--fail-init
// osc=timeout"); empty when none does.
std::string injected_for(const host_hal::HalCall& call, const sim::FaultPlan& board, const host_hal::HalFaultPlan& hal);

// The same from a scenario's faults: "fault pass 20 spi-fault 0/2=error
// (line 9)"; empty when none of them does.
std::string injected_in(const Scenario& scenario, const host_hal::HalCall& call);

// The report of a transmitter run, from where the firmware stands, the HAL
// calls it made and the faults injected into its board: the same for the
// simulated board and the emulated chip. `scenario`, when one ran, names the
// injected faults.
StopReport pass_report(const FirmwareState& state, std::uint64_t passes, sim::SimTime now, bool pass_timeout,
                       sim::SimTime stalled_since, const host_hal::HalCallLog& calls, const sim::FaultPlan& board,
                       const host_hal::HalFaultPlan& hal, const Scenario* scenario);

// The summary's firmware line: "error stop in Error_Handler, called from
// SystemClock_Config after HAL_RCC_OscConfig returned HAL_TIMEOUT
// (injected: --crystal-missing) at 102.153 ms".
std::string describe(const StopReport& report);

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
