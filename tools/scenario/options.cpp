/*
 * Turns the shared command-line options into what a run needs: a parsed scenario, its run
 * settings, fault plans and a trace file. CLI11 fills the option strings first; the loading and
 * plan functions then read them, so they are of use only after parsing. Bad input leaves as
 * UsageError and a file that cannot be written as OutputError. Faults from the command line and
 * from a scenario end up in the same plans, where add_power_on_faults settles what happens when
 * both name one.
 */
#include "tools/scenario/options.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/cli_values/command_line.hpp"
#include "session/inputs.hpp"

namespace scenario {

void CheckOptions::add_to(CLI::App& app, const std::string& trace_help, bool scenarios) {
  if (scenarios) {
    app.add_option("--scenario", scenario_path,
                   "run a scenario: stick, faults, run length and expectations in one file (docs/scenarios.md)")
        ->check(cli_values::input_file(base::kMaxTextFileBytes));
    app.add_option("--failure-dir", failure_dir,
                   "where a failed expectation writes the panel of that moment (default scenario-failures)");
  }
  app.add_option(
         "--expect", expect,
         "how the run must end for exit status 0: running (default; an error stop or a hang exits 3) or error-stop")
      ->check(CLI::IsMember({"running", "error-stop"}));
  app.add_option("--summary-json", summary_json, "write the summary as JSON")->check(cli_values::output_file());
  app.add_option("--trace", trace_path, trace_help)->check(cli_values::output_file());
}

std::optional<Scenario> CheckOptions::load_scenario() const {
  // An absent option is the only way to get nothing back; a file that cannot be read or parsed
  // throws instead, so callers need not tell the two apart.
  if (scenario_path.empty()) return std::nullopt;
  std::string error;
  const auto text = base::read_input_file(scenario_path, base::kMaxTextFileBytes, &error);
  if (!text) throw cli_values::UsageError(error);
  auto parsed = parse_scenario(*text, &error);
  if (!parsed) throw cli_values::UsageError(scenario_path + ": " + error);
  return parsed;
}

std::string CheckOptions::scenario_name() const { return std::filesystem::path(scenario_path).stem().string(); }

std::string CheckOptions::scenario_folder() const {
  // A bare file name has an empty parent path, which becomes "." so that relative PNG paths still
  // have a folder to start from.
  const auto folder = std::filesystem::path(scenario_path).parent_path();
  return folder.empty() ? "." : folder.string();
}

RunSettings CheckOptions::run_settings(std::uint64_t passes, std::optional<double> duration_ms) const {
  // Exactly one of the two fallback lengths is set. With 10 passes and a duration of 50 ms, passes
  // is empty and ms is 50; without a duration, passes is 10 and ms is empty.
  return RunSettings{scenario_folder(),
                     scenario_name(),
                     failure_dir,
                     {duration_ms ? std::nullopt : std::optional(passes), duration_ms}};
}

void HalFaultOptions::add_to(CLI::App& app, const std::string& init_how, const std::string& spi_how) {
  app.add_option("--fail-init", init_failures,
                 "make one initialisation call fail: CALL[:N]=STATUS, CALL one of hal-init, osc, clock, periph-clock, "
                 "adc, adc-channel, spi, uart; N the occurrence from 0; STATUS error, busy or timeout. " +
                     init_how);
  app.add_option("--spi-fault", spi_faults,
                 "make SPI transfers fail: PATTERN=STATUS; PATTERN N, N+ (from N on) or N/M (N and every M-th after), "
                 "counted from 0 at power-on; repeatable. " +
                     spi_how);
}

void HalFaultOptions::add_to_plan(host_hal::HalFaultPlan& plan) const {
  std::string error;
  // Checked before anything is parsed, because the plan has room for a single init failure and a
  // second would silently replace the first.
  if (init_failures.size() > 1) throw cli_values::UsageError("only one initialisation call can be made to fail");
  for (const auto& spec : init_failures) {
    const auto failure = session::parse_init_failure(spec, &error);
    if (!failure) throw cli_values::UsageError(error);
    plan.init_failure = failure;
  }
  // SPI faults add up, in command-line order. A bad one throws after the earlier ones have already
  // gone into the plan, so the plan is not to be used after an exception.
  for (const auto& spec : spi_faults) {
    const auto fault = session::parse_spi_fault(spec, &error);
    if (!fault) throw cli_values::UsageError(error);
    plan.spi_faults.push_back(*fault);
  }
}

// Merges into plans that may already hold faults. Lists are joined and the missing crystal holds
// if either side asks for it, but two init failures are refused, even identical ones.
void add_power_on_faults(const Scenario& scenario, sim::FaultPlan& board, host_hal::HalFaultPlan& hal) {
  const FaultPlans more = power_on_faults(scenario);
  board.crystal_missing = board.crystal_missing || more.board.crystal_missing;
  if (more.hal.init_failure) {
    if (hal.init_failure) throw cli_values::UsageError("only one initialisation call can be made to fail");
    hal.init_failure = more.hal.init_failure;
  }
  hal.spi_faults.insert(hal.spi_faults.end(), more.hal.spi_faults.begin(), more.hal.spi_faults.end());
  board.adc_stalls.insert(board.adc_stalls.end(), more.board.adc_stalls.begin(), more.board.adc_stalls.end());
  // The lower byte wins: a stall at 40 in the plan gives way to one at 12 from the scenario, but
  // stays if the scenario's is at 60.
  if (more.board.spi_stall && (!board.spi_stall || more.board.spi_stall->byte < board.spi_stall->byte)) {
    board.spi_stall = more.board.spi_stall;  // the clock stops at the first of them
  }
}

void TraceFile::open(const std::string& path) {
  if (path.empty()) return;
  path_ = path;
  out_.open(path);
  if (!out_) throw cli_values::OutputError("cannot write " + path + ": " + std::strerror(errno));
  out_ << "# ms call(arguments) -> status from caller; calls made inside a call are indented\n";
}

void TraceFile::close() {
  // Without a trace path the file was never opened, so callers can close unconditionally.
  if (!out_.is_open()) return;
  out_.flush();
  // A failed write leaves the stream in a failed state, so this one test after the flush also
  // covers the lines written earlier.
  const bool ok = static_cast<bool>(out_);
  out_.close();
  if (!ok) throw cli_values::OutputError("cannot write " + path_ + ": " + std::strerror(errno));
}

}  // namespace scenario
