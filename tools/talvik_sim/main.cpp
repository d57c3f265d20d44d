// talvik-sim: runs the transmitter firmware on the simulated board and shows
// what its panel shows. The firmware powers on through its own vector table
// and runs unmodified; the stick follows a fixed position, a script or the
// demo motion; faults of the board can be injected.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/board_record.hpp"
#include "platform_runtime.h"
#include "sim/boards/transmitter_board.hpp"
#include "sim/boards/vector_table.hpp"
#include "sim/render/gif.hpp"
#include "sim/render/glass.hpp"
#include "tools/cli_values/command_line.hpp"
#include "tools/scenario/host_board.hpp"
#include "tools/scenario/options.hpp"
#include "tools/talvik_sim/interactive.hpp"
#include "tools/talvik_sim/run_options.hpp"
#include "tools/talvik_sim/run_outputs.hpp"

extern "C" const IsrVector __Vectors[59];

namespace {

struct Options : talvik_sim::RunOptions {
  std::string frames_dir;
  std::string gif_path;
  std::uint64_t every = 10;
  scenario::HalFaultOptions hal_faults;  // --fail-init, --spi-fault
  bool interactive = false;
};

[[noreturn]] void usage_error(const std::string& message) { throw cli_values::UsageError(message); }

sim::FaultPlan parse_board_faults(const Options& o) {
  sim::FaultPlan plan;
  plan.crystal_missing = o.crystal_missing;
  for (const auto& spec : o.adc_stalls) {
    std::string error;
    const auto stall = talvik_sim::parse_adc_stall(spec, &error);
    if (!stall) usage_error(error);
    plan.adc_stalls.push_back(*stall);
  }
  if (o.spi_stall) plan.spi_stall = sim::SpiStall{*o.spi_stall};
  return plan;
}

void write_png_or_die(const sim::GlassFrame& frame, const std::string& path, int scale) {
  std::string error;
  if (!sim::write_png(frame, path, scale, &error)) throw cli_values::OutputError(error);
}

}  // namespace

int run_talvik_sim(int argc, char** argv) {
  Options o;
  CLI::App app{
      "Runs the transmitter firmware on the simulated board: the stick on ADC1, the OLED panel on SPI2.\n"
      "Prints the panel and a summary at the end; optionally writes PNG frames, the wire record and a VCD of the panel "
      "bus."};
  auto* passes_option = app.add_option("-n,--passes", o.passes, "main-loop passes to run (default 100)")
                            ->transform(cli_values::whole_number(1, talvik_sim::kMaxPasses));
  app.add_option("-t,--duration", o.duration_ms,
                 "run this many milliseconds of simulated time instead of a number of passes")
      ->transform(cli_values::finite_number(0.001, talvik_sim::kMaxDurationMs))
      ->excludes(passes_option);
  auto* png_option =
      app.add_option("--png", o.png_path, "write the final panel as PNG")->check(cli_values::output_file());
  auto* scale_option = app.add_option("--scale", o.scale, "PNG pixels per panel pixel (1..64, default 4)")
                           ->transform(cli_values::whole_number(1, 64));
  auto* frames_option =
      app.add_option("--frames", o.frames_dir, "write a PNG of the panel every --every passes into this folder");
  auto* gif_option =
      app.add_option("--gif", o.gif_path,
                     "write the panel as an animated GIF, each picture shown for as long as it was on the glass "
                     "in simulated time (size from --scale)")
          ->check(cli_values::output_file());
  app.add_option("--every", o.every, "passes between frames (default 10)")
      ->transform(cli_values::whole_number(1, talvik_sim::kMaxPasses))
      ->needs(frames_option);
  talvik_sim::add_transmitter_options(app, o);
  o.hal_faults.add_to(app, "The call does not run; its status comes back at once.",
                      "The transfer does not run; time-out waits out the HAL's time-out on the tick first.");
  app.add_flag("-i,--interactive", o.interactive, "move the stick with the arrow keys and watch the panel; q quits");
  scenario::CheckOptions checks;
  checks.add_to(app, "write every HAL call the firmware makes: simulated time, arguments, status and caller");
  app.footer(scenario::kExitStatusHelp);
  cli_values::parse(app, argc, argv, "talvik-sim");

  if (scale_option->count() != 0 && png_option->count() == 0 && frames_option->count() == 0 &&
      gif_option->count() == 0) {
    usage_error("--scale sets the size of the pictures: give --png, --frames or --gif too");
  }
  if (frames_option->count() != 0 && !o.duration_ms && !o.interactive && o.every > o.passes) {
    usage_error("--every " + std::to_string(o.every) + " is beyond the run of " + std::to_string(o.passes) +
                " passes: no frame would be written");
  }
  std::string error;
  auto parsed_stick = talvik_sim::stick_input(o.stick, o.script_path, &error);
  if (!parsed_stick) usage_error(error);
  talvik_sim::StickInput stick = *parsed_stick;
  const auto plan = checks.load_scenario();
  if (plan && o.interactive) usage_error("--scenario and --interactive cannot be given together");
  // A scenario runs its own passes, which the GIF does not follow.
  if (plan && !o.gif_path.empty()) usage_error("--scenario and --gif cannot be given together");
  if (plan && plan->stick) {
    if (!o.stick.empty() || !o.script_path.empty())
      usage_error("the scenario moves the stick: leave out --stick and --script");
    stick.script = *plan->stick;
  }
  if (frames_option->count() != 0 && !cli_values::make_output_folder(o.frames_dir, &error)) usage_error(error);

  sim::TransmitterBoard board;
  const auto vectors = sim::handlers_of(__Vectors);
  host_hal::HalRecord& hal = host_hal::board_record();
  o.hal_faults.add_to_plan(hal.faults());
  board.faults() = parse_board_faults(o);
  if (plan) scenario::add_power_on_faults(*plan, board.faults(), hal.faults());
  scenario::TraceFile trace;
  trace.open(checks.trace_path);

  talvik_sim::WireOutputs wire_outputs;
  if (!wire_outputs.open(o.vcd_path, o.wire_text, &error)) throw cli_values::OutputError(error);
  // Set the sink after power-on clears the record.
  board.power_on(vectors);
  sim::GifWriter gif;
  if (!o.gif_path.empty()) {
    if (!gif.open(o.gif_path, o.scale, &error)) throw cli_values::OutputError(error);
    gif.add(sim::capture(board.panel()), board.now(), &error);
  }
  board.wires().set_capacity(1u << 16);
  if (trace.is_open()) hal.calls().set_sink([&trace](const host_hal::HalCall& call) { trace.write(call); });
  // The ring keeps the record either way; a sink only when a file wants every event.
  if (!o.vcd_path.empty() || !o.wire_text.empty()) {
    board.wires().set_sink([&](const sim::WireEvent& e) { wire_outputs.write(e); });
  }

  stick.start(board.joystick());

  std::uint64_t passes = 0;
  sim::SimTime first_pass_start = 0;
  sim::SimTime pass_began = 0;
  const sim::SimTime end_time = talvik_sim::duration_end(o.duration_ms);
  const auto run_one_pass = [&]() -> bool {
    stick.set_for_pass(passes, board.joystick());
    sim::Budget budget;
    const std::uint64_t target = passes + 2;
    budget.counter = board.adc_conversion_counter(9);
    budget.counter_reaches = target;
    pass_began = board.now();
    budget.until = board.now() + talvik_sim::kPassTimeout;
    if (end_time != 0) budget.until = std::min(*budget.until, end_time);
    const auto stop = board.run(budget);
    if (stop.reason != sim::StopReason::kCondition) return false;
    if (passes == 0) first_pass_start = board.now();
    ++passes;
    if (gif.is_open() && !gif.add(sim::capture(board.panel()), board.now(), &error))
      throw cli_values::OutputError(error);
    if (!o.frames_dir.empty() && passes % o.every == 0) {
      char name[64];
      std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(passes));
      write_png_or_die(sim::capture(board.panel()), o.frames_dir + name, o.scale);
    }
    return true;
  };

  scenario::RunResult checked;
  if (plan) {
    scenario::HostTransmitter target(board, stick);
    checked = scenario::run(*plan, target, checks.run_settings(o.passes, o.duration_ms));
    passes = checked.passes;
    first_pass_start = checked.first_pass_at;
  } else if (o.interactive) {
    if (!o.script_path.empty()) usage_error("--interactive moves the stick with the arrow keys: leave out --script");
    talvik_sim::InteractiveSettings settings;
    if (stick.fixed) settings.start = *stick.fixed;
    settings.png_scale = o.scale;
    const talvik_sim::InteractiveRun interactive{&board, &stick, &passes, run_one_pass};
    if (!talvik_sim::run_interactive(interactive, settings, &error)) usage_error(error);
  } else if (o.duration_ms) {
    while (board.now() < end_time && run_one_pass()) {
    }
    if (board.now() < end_time) board.run_for(end_time - board.now());
  } else {
    while (passes < o.passes && run_one_pass()) {
    }
  }

  const auto stop = board.last_stop();
  const auto frame = sim::capture(board.panel());
  if (!o.no_panel && !o.interactive) std::cout << talvik_sim::frame_text(frame);
  if (!o.png_path.empty()) write_png_or_die(frame, o.png_path, o.scale);
  if (frames_option->count() != 0 && passes < o.every) {
    std::cerr << "talvik-sim: no frame written to " << cli_values::shown(o.frames_dir, 160) << ": the run ended after "
              << passes << " passes, before pass " << o.every << " (--every)\n";
  }
  wire_outputs.close_vcd();
  if (gif.is_open() && !gif.close(board.now(), &error)) throw cli_values::OutputError(error);

  const std::uint64_t attempted = board.wires().total_spi_bytes();
  const std::uint64_t failed = board.wires().failed_spi_bytes();
  const double seconds = sim::to_seconds(board.now());
  const double loop_seconds = sim::to_seconds(board.now() - first_pass_start);
  talvik_sim::print_pass_summary(passes, seconds * 1000.0,
                                 passes > 0 && loop_seconds > 0 ? static_cast<double>(passes) / loop_seconds : 0.0);
  std::printf("SPI bytes       %llu sent", static_cast<unsigned long long>(attempted - failed));
  if (failed != 0) std::printf(", %llu failed", static_cast<unsigned long long>(failed));
  // A run counted in passes or time that stopped short ran into the per-pass limit.
  const bool pass_timeout =
      plan ? checked.pass_timeout
           : !o.interactive && stop.reason == sim::StopReason::kTime && (end_time == 0 || board.now() < end_time);
  const auto report = scenario::host_report(board, passes, pass_timeout, plan ? checked.stalled_since : pass_began,
                                            plan ? &*plan : nullptr);
  std::printf("\nfirmware        %s\n", scenario::describe(report).c_str());
  for (const auto& a : board.unmodelled_accesses())
    std::printf("unmodelled      %s\n", chips::describe(a, a.function).c_str());
  for (const auto& note : board.diagnostics()) std::printf("board note      %s\n", note.c_str());
  std::fflush(stdout);
  trace.close(hal.calls());
  return scenario::conclude(
      report, passes > 0 && loop_seconds > 0 ? static_cast<double>(passes) / loop_seconds : 0.0,
      plan ? &checked : nullptr, plan ? &*plan : nullptr, checks.scenario_path, checks.expect, checks.summary_json,
      {{"program", "talvik-sim"}, {"spi_bytes_sent", attempted - failed}, {"spi_bytes_failed", failed}});
}

int main(int argc, char** argv) {
  return cli_values::run_main("talvik-sim", [&] { return run_talvik_sim(argc, argv); });
}
