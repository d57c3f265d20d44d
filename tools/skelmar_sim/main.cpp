// skelmar-sim: powers the flight-board firmware on, runs it for a simulated
// duration and reports what a debugger would show: the clock tree, the
// SysTick set-up and tick count, the peripheral clocks, the FPU access bits,
// the regulator voltage scale, and where the firmware ended.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform_runtime.h"
#include "session/flight_summary.hpp"
#include "session/host.hpp"
#include "sim/boards/vector_table.hpp"
#include "stm32f4xx_hal.h"
#include "tools/cli_values/command_line.hpp"
#include "tools/scenario/report.hpp"
#include "tools/scenario/options.hpp"

// The firmware's interrupt vector table, with C linkage so the name matches its definition;
// handlers_of turns it into the handlers the simulated board is given.
extern "C" const IsrVector __Vectors[102];

namespace {

// Being noreturn, it can end an if-else chain below without leaving a path on which the failure's
// call or status was never chosen.
[[noreturn]] void usage_error(const std::string& message) { throw cli_values::UsageError(message); }

}  // namespace

// Runs in a fixed order: parse, build the fault, open the trace, power on, run, then report.
// Errors are thrown rather than returned, and the return value is the exit status conclude decides
// on.
int run_skelmar_sim(int argc, char** argv) {
  double duration_ms = 100.0;
  std::string fail;
  CLI::App app{"Runs the flight-board firmware on the simulated STM32F411 board and reports its state."};
  app.add_option("-t,--duration", duration_ms, "simulated milliseconds to run (0.001..1e7, default 100)")
      ->transform(cli_values::finite_number(0.001, 1.0e7));
  app.add_option("--fail-init", fail,
                 "make the oscillator or the bus clock configuration fail: osc=STATUS or clock=STATUS, "
                 "STATUS error, busy or timeout");
  scenario::CheckOptions checks;
  // The false leaves out --scenario and --failure-dir, so here only --expect says how the run must
  // end.
  checks.add_to(app, "write every HAL call the firmware makes: simulated time, arguments, status and caller", false);
  app.footer(scenario::kExitStatusHelp);
  cli_values::parse(app, argc, argv, "skelmar-sim");

  session::Config config;
  if (!fail.empty()) {
    // Splits at the first '=': "osc=busy" gives the call "osc" and the status "busy". Without '='
    // the whole text is the call and the status is empty, which the status check below refuses.
    const auto eq = fail.find('=');
    const std::string call = fail.substr(0, eq);
    const std::string status = eq == std::string::npos ? "" : fail.substr(eq + 1);
    host_hal::InitFailure failure;
    if (call == "osc")
      failure.call = host_hal::InitCall::kOscConfig;
    else if (call == "clock")
      failure.call = host_hal::InitCall::kClockConfig;
    else
      usage_error("unknown call " + base::quoted(call) + " (use osc or clock)");
    if (status == "error")
      failure.status = HAL_ERROR;
    else if (status == "busy")
      failure.status = HAL_BUSY;
    else if (status == "timeout")
      failure.status = HAL_TIMEOUT;
    else
      usage_error("bad status " + base::quoted(status) + " (use error, busy or timeout)");
    config.hal_faults.init_failure = failure;
  }

  session::HostFlight session(config, sim::handlers_of(__Vectors));
  auto& board = session.board();
  scenario::TraceFile trace;
  // Opened before power-on, so a path that cannot be written ends the program before any
  // simulation is done.
  trace.open(checks.trace_path);
  session.power_on();
  // The sink holds a reference to the local `trace`, so it must not be called once that is gone.
  if (trace.is_open()) session.hal_calls().set_sink([&trace](const host_hal::HalCall& call) { trace.write(call); });
  // Finite and within 1e7 ms (the validator): the product fits 64 bits.
  session.run_to(static_cast<sim::SimTime>(std::llround(duration_ms * static_cast<double>(sim::kPicosPerMilli))));
  std::fputs(session::flight_summary(session).c_str(), stdout);
  const auto report = session.report();
  const auto clocks = board.clocks();
  // Pushes the summary out before conclude writes to stderr, which keeps the two in order when
  // both go to the same place.
  std::fflush(stdout);
  // Flushes the log's waiting calls into the file first. A trace that could not be written throws
  // here, before the JSON summary is made.
  trace.close(session.hal_calls());
  // There is no scenario, so both scenario pointers are null and its file name is empty; the loop
  // rate is given as 0.
  return scenario::conclude(
      report, 0.0, nullptr, nullptr, {}, checks.expect, checks.summary_json,
      {{"program", "skelmar-sim"}, {"sysclk_hz", clocks.sysclk}, {"tick_count", static_cast<std::uint32_t>(uwTick)}});
}

int main(int argc, char** argv) {
  // Nothing in run_skelmar_sim catches UsageError or OutputError, so they travel up to run_main.
  return cli_values::run_main("skelmar-sim", [&] { return run_skelmar_sim(argc, argv); });
}
