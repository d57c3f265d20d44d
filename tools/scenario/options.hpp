// The options talvik-sim and the emulator share for checking a run and
// telling how it went: --scenario, --expect, --summary-json, --trace and
// --failure-dir; and the HAL call trace file.
#pragma once

#include <CLI/CLI.hpp>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/fault_plan.hpp"
#include "host/hal_faults.hpp"
#include "host/hal_record.hpp"
#include "session/hal_status.hpp"
#include "session/scenario/run.hpp"
#include "session/scenario/scenario.hpp"

namespace scenario {

struct CheckOptions {
  std::string scenario_path;                      // --scenario
  std::string expect = "running";                 // --expect
  std::string summary_json;                       // --summary-json
  std::string trace_path;                         // --trace
  std::string failure_dir = "scenario-failures";  // --failure-dir

  // Adds the options; `trace_help` says what the trace holds on this
  // program. Without `scenarios`, only --expect, --summary-json and --trace.
  void add_to(CLI::App& app, const std::string& trace_help, bool scenarios = true);
  // The scenario --scenario names, parsed; nothing without the option.
  // Throws cli_values::UsageError with the file and line of a bad line.
  std::optional<Scenario> load_scenario() const;
  // The scenario file's name without folder and extension.
  std::string scenario_name() const;
  std::string scenario_folder() const;
  // How a scenario runs here: its folder and name, --failure-dir, the
  // command line's run length (`duration_ms` when given, else `passes`) for
  // a scenario that sets none, and the per-pass limit.
  RunSettings run_settings(std::uint64_t passes, std::optional<double> duration_ms) const;
};

// --fail-init and --spi-fault for a program that takes them as talvik-sim
// does: one initialisation call that fails, SPI transfers that fail.
struct HalFaultOptions {
  std::vector<std::string> init_failures;  // --fail-init CALL[:N]=STATUS
  std::vector<std::string> spi_faults;     // --spi-fault PATTERN=STATUS

  // Adds the options; `init_how` and `spi_how` say how this program acts
  // each kind out.
  void add_to(CLI::App& app, const std::string& init_how, const std::string& spi_how);
  bool empty() const { return init_failures.empty() && spi_faults.empty(); }
  // The faults into `plan`; throws cli_values::UsageError for a bad one.
  void add_to_plan(host_hal::HalFaultPlan& plan) const;
};

// Adds the power-on faults of a scenario to the board's plan and the HAL's.
void add_power_on_faults(const Scenario& scenario, sim::FaultPlan& board, host_hal::HalFaultPlan& hal);

// The HAL call trace (--trace): one call a line, "<ms> <call>(<arguments>)
// -> <status> from <caller>", nested calls indented.
class TraceFile {
 public:
  // Opens `path` (nothing for an empty path); throws cli_values::OutputError.
  void open(const std::string& path);
  bool is_open() const { return out_.is_open(); }
  void write(const host_hal::HalCall& call) { out_ << session::trace_line(call) << '\n'; }
  // Flushes; throws cli_values::OutputError when the file could not be written.
  void close();
  // Hands `log`'s waiting calls to the file, then closes it.
  void close(host_hal::HalCallLog& log) {
    log.flush();
    close();
  }

 private:
  std::string path_;
  std::ofstream out_;
};

}  // namespace scenario
