/*
 * Drives a board through a scenario and gathers what the expectations found. run() works out how
 * far to go, then repeats three steps: inject faults, advance the board to the end of a pass or
 * the next point in time, and check what has come due; end-of-run expectations come last.
 * Everything lands in one RunResult, whose failures describe() turns into text. injected_in() and
 * report_of() serve the stop report, tying a failed HAL call to a fitting fault line. The board
 * must be powered on before run() is called.
 */
#include "session/scenario/run.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <type_traits>

#include "session/hal_status.hpp"

namespace scenario {
namespace {

// Drops any fraction of a picosecond. Goals and expectations both go through this conversion, so
// equal times in ms compare equal.
sim::SimTime millis(double ms) { return static_cast<sim::SimTime>(ms * static_cast<double>(sim::kPicosPerMilli)); }

std::string ms_text(sim::SimTime t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", sim::to_millis(t));
  return text;
}

}  // namespace

RunResult run(const Scenario& scenario, session::Session& board, const RunSettings& settings) {
  RunResult result;
  const auto& expectations = scenario.expectations;
  std::vector<bool> done(expectations.size(), false);

  // The run goes until its length and every expectation are reached.
  std::optional<std::uint64_t> pass_goal = scenario.run_passes;
  std::optional<double> ms_goal = scenario.run_ms;
  // Without a run line, the latest expectation of each kind sets a goal: pass 40, ms 20 and ms 35
  // give 40 passes and 35 ms, and both must be met. The fallback applies only when neither kind
  // appears.
  if (!pass_goal && !ms_goal) {
    for (const auto& e : expectations) {
      if (e.when.kind == When::Kind::kPass) pass_goal = std::max(pass_goal.value_or(0), e.when.pass);
      if (e.when.kind == When::Kind::kMillis) ms_goal = std::max(ms_goal.value_or(0.0), e.when.ms);
    }
    if (!pass_goal && !ms_goal) {
      pass_goal = settings.fallback.passes;
      ms_goal = settings.fallback.ms;
    }
  } else {
    // A given length is stretched only by expectations of its own kind: with 'run passes 60',
    // 'expect pass 80' makes it 80, but 'expect ms 500' leaves it alone and fails if the run ends
    // sooner.
    for (const auto& e : expectations) {
      if (e.when.kind == When::Kind::kPass && pass_goal) pass_goal = std::max(*pass_goal, e.when.pass);
      if (e.when.kind == When::Kind::kMillis && ms_goal) ms_goal = std::max(*ms_goal, e.when.ms);
    }
  }
  const std::optional<sim::SimTime> time_goal = ms_goal ? std::optional(millis(*ms_goal)) : std::nullopt;

  const auto check_now = [&](std::size_t i) {
    done[i] = true;
    ++result.checked;
    Outcome outcome = check(expectations[i], board, settings.folder);
    // The outcome is copied here, before a failure moves it away below.
    result.outcomes.push_back(
        Checked{expectations[i].line, expectations[i].source, outcome, result.passes, board.now(), board.frame()});
    if (outcome.passed) return;
    Failure f{expectations[i].line, expectations[i].source, std::move(outcome), result.passes, board.now(), {}};
    if (!settings.failure_dir.empty()) {  // a front end that shows the panel itself writes none
      std::error_code ec;
      std::filesystem::create_directories(settings.failure_dir, ec);
      const std::string png =
          (std::filesystem::path(settings.failure_dir) / (settings.name + "-line" + std::to_string(f.line) + ".png"))
              .string();
      if (!ec && sim::write_png(board.frame(), png, 4, nullptr)) f.png = png;
    }
    result.failures.push_back(std::move(f));
  };
  const auto check_due = [&](auto due) {
    for (std::size_t i = 0; i < expectations.size(); ++i) {
      if (!done[i] && due(expectations[i].when)) check_now(i);
    }
  };
  // The earliest moment still to stop at: with 20 and 35 ms pending and a goal of 50 ms, it gives
  // 20, then 35, then 50, then nothing.
  const auto next_time_point = [&]() -> std::optional<sim::SimTime> {
    std::optional<sim::SimTime> next;
    for (std::size_t i = 0; i < expectations.size(); ++i) {
      if (done[i] || expectations[i].when.kind != When::Kind::kMillis) continue;
      const sim::SimTime t = millis(expectations[i].when.ms);
      if (!next || t < *next) next = t;
    }
    // A goal already reached must not be offered again, or the loop after a stall would never run
    // out of points.
    if (time_goal && board.now() < *time_goal && (!next || *time_goal < *next)) next = time_goal;
    return next;
  };
  const auto goals_met = [&] {
    return (!pass_goal || result.passes >= *pass_goal) && (!time_goal || board.now() >= *time_goal);
  };

  while (!goals_met()) {
    for (const auto& f : scenario.faults) {
      if (!f.pass || *f.pass != board.passes()) continue;
      std::string error;
      // A refused fault ends the run at once. The expectations left are neither checked nor listed
      // as failures, so a caller has to look at the error too.
      if (!board.inject(f.what, &error)) {
        result.error = "line " + std::to_string(f.line) + ": " + error;
        result.passes = board.passes();
        return result;
      }
    }
    const session::PassEnd end = board.run_pass(next_time_point());
    result.passes = board.passes();
    if (end == session::PassEnd::kDone) {
      if (result.passes == 1) result.first_pass_at = board.now();
      check_due([&](const When& w) { return w.kind == When::Kind::kPass && w.pass <= result.passes; });
      continue;
    }
    check_due([&](const When& w) { return w.kind == When::Kind::kMillis && millis(w.ms) <= board.now(); });
    if (end == session::PassEnd::kOverdue) {
      result.pass_timeout = true;
      result.stalled_since = board.stalled_since();
      break;
    }
  }
  if (result.pass_timeout) {
    // No more passes will come; the points in time still do.
    while (const auto next = next_time_point()) {
      board.run_to(*next);
      if (board.now() < *next) break;  // the board cannot go on
      check_due([&](const When& w) { return w.kind == When::Kind::kMillis && millis(w.ms) <= board.now(); });
    }
  }
  // Points the run never reached.
  for (std::size_t i = 0; i < expectations.size(); ++i) {
    const When& w = expectations[i].when;
    // A run that stalls after 12 passes gets here with 'expect pass 40' still open and reports
    // "pass 40" as expected.
    if (done[i] || w.kind == When::Kind::kEnd) continue;
    done[i] = true;
    ++result.checked;
    Failure f{expectations[i].line, expectations[i].source, {}, result.passes, board.now(), {}};
    f.outcome.expected =
        w.kind == When::Kind::kPass ? "pass " + std::to_string(w.pass) : "a run to " + ms_text(millis(w.ms));
    f.outcome.found = "the run ended after " + std::to_string(result.passes) + " passes at " + ms_text(board.now());
    result.outcomes.push_back(Checked{f.line, f.source, f.outcome, f.passes, f.at, board.frame()});
    result.failures.push_back(std::move(f));
  }
  check_due([&](const When& w) { return w.kind == When::Kind::kEnd; });
  return result;
}

std::string describe(const Failure& failure, const std::string& file) {
  std::string text = file + ":" + std::to_string(failure.line) + ": " + failure.source + "\n";
  text += "  expected " + failure.outcome.expected + "\n";
  text += "  found    " + failure.outcome.found + "\n";
  text += "  at       " + std::to_string(failure.passes) + (failure.passes == 1 ? " pass" : " passes") + " done, " +
          ms_text(failure.at) + "\n";
  text += "  panel    " + (failure.png.empty() ? std::string("(could not be written)") : failure.png) + "\n";
  return text;
}

std::string injected_in(const Scenario& scenario, const host_hal::HalCall& call) {
  for (const auto& f : scenario.faults) {
    // The match goes by the HAL function a fault makes fail, and for an SPI fault by its status
    // too, not by pass or transfer number. The first fitting line wins.
    const bool fits = std::visit(
        [&](const auto& what) {
          using T = std::decay_t<decltype(what)>;
          // The bool alternative stands for the missing crystal. These tests must be constexpr,
          // since members such as call and status do not exist in every alternative.
          if constexpr (std::is_same_v<T, bool>) return call.name == "HAL_RCC_OscConfig";
          if constexpr (std::is_same_v<T, host_hal::InitFailure>)
            return call.name == session::hal_function_of(what.call);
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

StopReport report_of(session::Session& session, const Scenario* scenario) {
  StopReport r = session.report();
  if (r.failed_call && scenario != nullptr) {
    // When no fault fits, the session's own text in injected stays.
    if (std::string named = injected_in(*scenario, *r.failed_call); !named.empty()) r.injected = std::move(named);
  }
  return r;
}

}  // namespace scenario
