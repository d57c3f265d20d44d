/*
 * Turns the end of a run into messages on stderr, a JSON summary and an exit status. conclude is
 * the centre: it judges the end with as_expected unless the scenario checks the state itself,
 * merges summary_json into the caller's own fields, adds the scenario's failures, and writes the
 * result last. Each check can only turn the verdict from good to bad, so later steps never hide an
 * earlier failure.
 */
#include "tools/scenario/report.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "tools/cli_values/errors.hpp"
#include "session/hal_status.hpp"
#include "session/inputs.hpp"

namespace scenario {
bool as_expected(const StopReport& r, const std::string& expect) {
  // An error stop counts here even if a pass also timed out. Any other value of `expect` is
  // treated as "running".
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
  // A timeout is named ahead of an error stop. Firmware stuck without a timeout reads "end of run"
  // here; the state field tells it apart.
  j["stop_reason"] = r.pass_timeout ? "pass timeout" : r.state.state == State::kErrorStop ? "error stop" : "end of run";
  if (r.pass_timeout) {
    j["pass_limit_ms"] = sim::to_millis(r.pass_limit);
    j["stalled_since_ms"] = sim::to_millis(r.stalled_since);
  }
  if (r.failed_call) {
    const auto& c = *r.failed_call;
    j["failed_call"] = {{"name", c.name},
                        {"status", session::hal_status_name(c.status)},
                        {"caller", c.caller},
                        {"arguments", c.arguments},
                        {"at_ms", sim::to_millis(c.at)},
                        {"returned_at_ms", sim::to_millis(c.returned_at)},
                        {"injected", r.injected},
                        {"failed_calls", r.failed_calls}};
  } else {
    // An explicit null keeps the key present, so readers of the JSON can tell "no failed call"
    // without testing for the field.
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
  // One StateExpect in the scenario is enough to set `expect` aside. A scenario that asks for an
  // error stop can therefore pass under the default "running"; if its state check fails, that
  // shows up among the failures below.
  bool state_checked = false;
  if (scenario != nullptr) {
    for (const auto& e : scenario->expectations)
      state_checked = state_checked || std::holds_alternative<StateExpect>(e.what);
  }
  if (!state_checked && !as_expected(report, expect)) {
    std::cerr << "unexpected end: " << describe(report) << " (expected " << expect << ")\n";
    ok = false;
  }
  // update overwrites equal keys, so the common fields win over any the caller put in under the
  // same names.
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
    // With 5 expectations checked and 2 failed this prints "3 of 5 expectations met".
    std::cerr << scenario_file << ": " << scenario_result->checked - scenario_result->failures.size() << " of "
              << scenario_result->checked << " expectations met\n";
    summary["scenario"] = {{"file", scenario_file},
                           {"checked", scenario_result->checked},
                           {"failed", failures},
                           {"error", scenario_result->error}};
    // An error counts even with no failed expectation, since the board could not do what the
    // scenario asked.
    ok = ok && scenario_result->failures.empty() && scenario_result->error.empty();
  }
  // Stored before the file is written, so the JSON carries the same status the program returns. If
  // the write fails, the exception replaces that return value.
  summary["exit_status"] = ok ? cli_values::kOk : cli_values::kExpectationFailed;
  std::string error;
  if (!summary_path.empty() && !write_json(summary, summary_path, &error)) throw cli_values::OutputError(error);
  return ok ? cli_values::kOk : cli_values::kExpectationFailed;
}

}  // namespace scenario
