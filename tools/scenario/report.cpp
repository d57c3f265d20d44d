#include "tools/scenario/report.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "tools/cli_values/command_line.hpp"
#include "tools/scenario/hal_status.hpp"
#include "tools/talvik_sim/run_options.hpp"

namespace scenario {
namespace {

std::string ms_text(sim::SimTime t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", sim::to_millis(t));
  return text;
}

std::string status_option(std::uint8_t status) {
  switch (status) {
    case kHalError:
      return "error";
    case kHalBusy:
      return "busy";
    case kHalTimeout:
      return "timeout";
    default:
      return std::to_string(status);
  }
}

std::string pattern_text(const sim::IndexPattern& p) {
  if (p.count == 1) return std::to_string(p.first);
  if (p.every <= 1) return std::to_string(p.first) + "+";
  return std::to_string(p.first) + "/" + std::to_string(p.every);
}

const char* init_option(host_hal::InitCall call) { return talvik_sim::init_call_name(call).option; }

// "HAL_RCC_OscConfig returned HAL_TIMEOUT (injected: --crystal-missing) at 2.153 ms"
std::string failed_call_text(const StopReport& r) {
  const host_hal::HalCall& call = *r.failed_call;
  std::string text = call.name + " returned " + hal_status_name(call.status);
  if (!r.injected.empty()) text += " (injected: " + r.injected + ")";
  text += " at " + ms_text(call.returned_at);
  if (r.failed_calls > 1) text += ", the last of " + std::to_string(r.failed_calls) + " failed calls";
  return text;
}

}  // namespace

std::string injected_for(const host_hal::HalCall& call, const sim::FaultPlan& board,
                         const host_hal::HalFaultPlan& hal) {
  if (hal.init_failure && call.name == hal_function_of(hal.init_failure->call) &&
      call.status == hal.init_failure->status) {
    std::string option = std::string("--fail-init ") + init_option(hal.init_failure->call);
    if (hal.init_failure->occurrence != 0) option += ":" + std::to_string(hal.init_failure->occurrence);
    return option + "=" + status_option(hal.init_failure->status);
  }
  if (board.crystal_missing && call.name == "HAL_RCC_OscConfig") return "--crystal-missing";
  if (call.name == "HAL_SPI_Transmit") {
    std::string option;
    if (board.spi_stall) option = "--spi-stall " + std::to_string(board.spi_stall->byte);
    for (const auto& f : hal.spi_faults) {
      if (f.status == call.status)
        option += (option.empty() ? "--spi-fault " : ", --spi-fault ") + pattern_text(f.transfers) + "=" +
                  status_option(f.status);
    }
    return option;
  }
  if (call.name == "HAL_ADC_PollForConversion") {
    std::string option;
    for (const auto& s : board.adc_stalls) {
      option += (option.empty() ? "--adc-stall " : ", --adc-stall ") + std::to_string(s.channel) + ":" +
                pattern_text(s.conversions);
    }
    return option;
  }
  return {};
}

std::string injected_in(const Scenario& scenario, const host_hal::HalCall& call) {
  for (const auto& f : scenario.faults) {
    const bool fits = std::visit(
        [&](const auto& what) {
          using T = std::decay_t<decltype(what)>;
          if constexpr (std::is_same_v<T, bool>) return call.name == "HAL_RCC_OscConfig";
          if constexpr (std::is_same_v<T, host_hal::InitFailure>) return call.name == hal_function_of(what.call);
          if constexpr (std::is_same_v<T, host_hal::SpiFault>)
            return call.name == "HAL_SPI_Transmit" && call.status == what.status;
          if constexpr (std::is_same_v<T, sim::AdcStall>) return call.name == "HAL_ADC_PollForConversion";
          if constexpr (std::is_same_v<T, sim::SpiStall>) return call.name == "HAL_SPI_Transmit";
          return false;
        },
        f.what);
    if (fits) return "fault " + f.option.substr(2) + " (scenario line " + std::to_string(f.line) + ")";
  }
  return {};
}

StopReport pass_report(const FirmwareState& state, std::uint64_t passes, sim::SimTime now, bool pass_timeout,
                       sim::SimTime stalled_since, const host_hal::HalCallLog& calls, const sim::FaultPlan& board,
                       const host_hal::HalFaultPlan& hal, const Scenario* scenario) {
  StopReport r;
  r.state = state;
  r.passes = passes;
  r.now = now;
  r.pass_timeout = pass_timeout;
  r.pass_limit = talvik_sim::kPassTimeout;
  r.stalled_since = stalled_since;
  r.failed_call = calls.last_failure();
  r.failed_calls = calls.failures();
  if (r.failed_call && scenario != nullptr) r.injected = injected_in(*scenario, *r.failed_call);
  if (r.failed_call && r.injected.empty()) r.injected = injected_for(*r.failed_call, board, hal);
  return r;
}

std::string describe(const StopReport& r) {
  const FirmwareState& s = r.state;
  std::string text;
  switch (s.state) {
    case State::kErrorStop:
      text = "error stop";
      if (!s.function.empty()) text += " in " + s.function;
      if (!s.caller.empty()) text += ", called from " + s.caller;
      if (r.failed_call) text += " after " + failed_call_text(r);
      return text;
    case State::kStuck:
      // Past the per-pass limit the firmware may be in a long wait rather
      // than an endless loop: it is where it stands that counts.
      text = (r.pass_timeout ? "stuck" : "an endless loop") +
             (s.function.empty() ? std::string() : " in " + s.function) + " (interrupts enabled)";
      break;
    case State::kStartUp:
      text = "in start-up" + (s.function.empty() ? std::string() : ", step " + s.function);
      break;
    case State::kRunning:
      text = "running the main loop";
      break;
  }
  if (r.pass_timeout) {
    const std::string what =
        r.passes == 0 ? "no main-loop pass began" : "pass " + std::to_string(r.passes + 1) + " did not end";
    text = what + " within the " + ms_text(r.pass_limit) + " per-pass limit (waiting since " +
           ms_text(r.stalled_since) + "): " + text;
  }
  if (r.failed_call) text += "; " + failed_call_text(r);
  return text;
}

bool as_expected(const StopReport& r, const std::string& expect) {
  if (expect == "error-stop") return r.state.state == State::kErrorStop;
  // running: passes go on, or the start-up is still under way within its limit.
  return !r.pass_timeout && (r.state.state == State::kRunning || r.state.state == State::kStartUp);
}

nlohmann::json summary_json(const StopReport& r, double loop_rate) {
  nlohmann::json j;
  j["passes"] = r.passes;
  j["simulated_ms"] = sim::to_millis(r.now);
  j["loop_rate_per_s"] = loop_rate;
  j["state"] = to_string(r.state.state);
  j["function"] = r.state.function;
  j["firmware"] = describe(r);
  j["stop_reason"] = r.pass_timeout ? "pass timeout" : r.state.state == State::kErrorStop ? "error stop" : "end of run";
  if (r.pass_timeout) {
    j["pass_limit_ms"] = sim::to_millis(r.pass_limit);
    j["stalled_since_ms"] = sim::to_millis(r.stalled_since);
  }
  if (r.failed_call) {
    const auto& c = *r.failed_call;
    j["failed_call"] = {{"name", c.name},
                        {"status", hal_status_name(c.status)},
                        {"caller", c.caller},
                        {"arguments", c.arguments},
                        {"at_ms", sim::to_millis(c.at)},
                        {"returned_at_ms", sim::to_millis(c.returned_at)},
                        {"injected", r.injected},
                        {"failed_calls", r.failed_calls}};
  } else {
    j["failed_call"] = nullptr;
  }
  return j;
}

bool write_json(const nlohmann::json& json, const std::string& path, std::string* error) {
  std::ofstream out(path);
  if (out) out << json.dump(2) << "\n";
  if (!out) {
    if (error != nullptr) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

int conclude(const StopReport& report, double loop_rate, const RunResult* scenario_result, const Scenario* scenario,
             const std::string& scenario_file, const std::string& expect, const std::string& summary_path,
             nlohmann::json summary, const std::string& run_failure) {
  bool ok = run_failure.empty();
  if (!ok) summary["run_failure"] = run_failure;
  bool state_checked = false;
  if (scenario != nullptr) {
    for (const auto& e : scenario->expectations)
      state_checked = state_checked || std::holds_alternative<StateExpect>(e.what);
  }
  if (!state_checked && !as_expected(report, expect)) {
    std::cerr << "unexpected end: " << describe(report) << " (expected " << expect << ")\n";
    ok = false;
  }
  summary.update(summary_json(report, loop_rate));
  summary["expected"] = state_checked ? "as the scenario says" : expect;
  if (scenario_result != nullptr) {
    nlohmann::json failures = nlohmann::json::array();
    for (const auto& f : scenario_result->failures) {
      std::cerr << scenario::describe(f, scenario_file);
      failures.push_back({{"line", f.line},
                          {"expectation", f.source},
                          {"expected", f.outcome.expected},
                          {"found", f.outcome.found},
                          {"passes", f.passes},
                          {"at_ms", sim::to_millis(f.at)},
                          {"png", f.png}});
    }
    if (!scenario_result->error.empty()) std::cerr << scenario_file << ": " << scenario_result->error << "\n";
    std::cerr << scenario_file << ": " << scenario_result->checked - scenario_result->failures.size() << " of "
              << scenario_result->checked << " expectations met\n";
    summary["scenario"] = {{"file", scenario_file},
                           {"checked", scenario_result->checked},
                           {"failed", failures},
                           {"error", scenario_result->error}};
    ok = ok && scenario_result->failures.empty() && scenario_result->error.empty();
  }
  summary["exit_status"] = ok ? cli_values::kOk : cli_values::kExpectationFailed;
  std::string error;
  if (!summary_path.empty() && !write_json(summary, summary_path, &error)) throw cli_values::OutputError(error);
  return ok ? cli_values::kOk : cli_values::kExpectationFailed;
}

}  // namespace scenario
