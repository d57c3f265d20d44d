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

#include "platform_runtime.h"
#include "session/host.hpp"
#include "session/transmitter_summary.hpp"
#include "sim/boards/vector_table.hpp"
#include "sim/render/gif.hpp"
#include "sim/render/glass.hpp"
#include "tools/cli_values/command_line.hpp"
#include "tools/scenario/report.hpp"
#include "session/scenario/run.hpp"
#include "tools/scenario/options.hpp"
#include "tools/talvik_sim/interactive.hpp"
#include "tools/talvik_sim/run_options.hpp"
#include "session/run_outputs.hpp"

// Turns the command line into one simulated run. Options are parsed and checked against each other
// before the board is built, and its faults go into the configuration that the session is built
// from. After power-on one of four drivers takes over: a scenario, the interactive mode, a
// simulated duration or a number of passes. The last three share run_one_pass, which also writes
// the GIF and PNG pictures. All four then meet in the same ending, which prints the panel and
// summary, closes the outputs and returns the exit status. Bad options and failed outputs leave as
// exceptions.
extern "C" const IsrVector __Vectors[59];

namespace {

// An empty frames_dir or gif_path means that output is off. The fields inherited from RunOptions
// are filled by the registration functions shared with the emulator.
struct Options : talvik_sim::RunOptions {
  std::string frames_dir;
  std::string gif_path;
  std::uint64_t every = 10;
  scenario::HalFaultOptions hal_faults;  // --fail-init, --spi-fault
  bool interactive = false;
};

// Does not return, so code after a failed check can rely on it, as the dereference of parsed_stick
// does.
[[noreturn]] void usage_error(const std::string& message) { throw cli_values::UsageError(message); }

// Turns a failed write into an exception, so a picture that cannot be written in the middle of a
// run ends the run.
void write_png_or_die(const sim::GlassFrame& frame, const std::string& path, int scale) {
  std::string error;
  if (!sim::write_png(frame, path, scale, &error)) throw cli_values::OutputError(error);
}

}  // namespace

int run_talvik_sim(int argc, char** argv) {
  // The options write into the fields of this object while parsing, so it must exist before app
  // and stay in place until the parse is over.
  Options o;
  CLI::App app{
      "Runs the transmitter firmware on the simulated board: the stick on ADC1, the OLED panel on SPI2.\n"
      "Prints the panel and a summary at the end; optionally writes PNG frames, the wire record and a VCD of the panel "
      "bus."};
  const auto length = talvik_sim::add_length_options(
      app, o, "main-loop passes to run (default 100)",
      "run this many milliseconds of simulated time instead of a number of passes", "write the final panel as PNG");
  auto* png_option = length.png;
  // The option pointer is kept because the value cannot show whether the user gave it: an explicit
  // --scale 4 looks like the default. count() can tell.
  auto* scale_option = app.add_option("--scale", o.scale, "PNG pixels per panel pixel (1..64, default 4)")
                           ->transform(cli_values::whole_number(1, 64));
  auto* frames_option =
      app.add_option("--frames", o.frames_dir, "write a PNG of the panel every --every passes into this folder");
  auto* gif_option =
      app.add_option("--gif", o.gif_path,
                     "write the panel as an animated GIF, each picture shown for as long as it was on the glass "
                     "in simulated time (size from --scale)")
          ->check(cli_values::output_file());
  // The lower bound of 1 also protects the remainder by o.every in run_one_pass from a division by
  // zero.
  app.add_option("--every", o.every, "passes between frames (default 10)")
      ->transform(cli_values::whole_number(1, session::kMaxPasses))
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
  // With 100 passes, --every 200 is refused, while --every 100 is accepted and writes one frame
  // after the last pass. A duration or an interactive run has no pass count known in advance, so
  // those are only warned about after the run.
  if (frames_option->count() != 0 && !o.duration_ms && !o.interactive && o.every > o.passes) {
    usage_error("--every " + std::to_string(o.every) + " is beyond the run of " + std::to_string(o.passes) +
                " passes: no frame would be written");
  }
  std::string error;
  auto parsed_stick = session::stick_input(o.stick, o.script_path, &error);
  if (!parsed_stick) usage_error(error);
  session::StickInput stick = *parsed_stick;
  const auto plan = checks.load_scenario();
  if (plan && o.interactive) usage_error("--scenario and --interactive cannot be given together");
  // A scenario runs its own passes, which the GIF does not follow.
  if (plan && !o.gif_path.empty()) usage_error("--scenario and --gif cannot be given together");
  // Only one source may move the stick. A scenario without stick movements leaves --stick or
  // --script in force.
  if (plan && plan->stick) {
    if (!o.stick.empty() || !o.script_path.empty())
      usage_error("the scenario moves the stick: leave out --stick and --script");
    stick.script = *plan->stick;
  }
  if (frames_option->count() != 0 && !base::make_output_folder(o.frames_dir, &error)) usage_error(error);

  session::Config config;
  config.stick = stick;
  config.faults = talvik_sim::board_faults(o);
  o.hal_faults.add_to_plan(config.hal_faults);
  // The scenario's faults join those from the options, and must do so before the session is
  // constructed from config.
  if (plan) scenario::add_power_on_faults(*plan, config.faults, config.hal_faults);
  session::HostTransmitter session(config, sim::handlers_of(__Vectors));
  scenario::TraceFile trace;
  trace.open(checks.trace_path);

  session::WireOutputs wire_outputs;
  if (!wire_outputs.open(o.vcd_path, o.wire_text, &error)) throw cli_values::OutputError(error);
  // Set the sinks after power-on clears the records.
  session.power_on();
  sim::GifWriter gif;
  if (!o.gif_path.empty()) {
    if (!gif.open(o.gif_path, o.scale, &error)) throw cli_values::OutputError(error);
    gif.add(session.frame(), session.now(), &error);
  }
  if (trace.is_open()) session.hal_calls().set_sink([&trace](const host_hal::HalCall& call) { trace.write(call); });
  // The ring keeps the record either way; a sink only when a file wants every event.
  if (!o.vcd_path.empty() || !o.wire_text.empty()) {
    session.wires().set_sink([&](const sim::WireEvent& e) { wire_outputs.write(e); });
  }

  const sim::SimTime end_time = session::duration_end(o.duration_ms);
  // One pass and the pictures it asks for; false once the firmware stops looping.
  const auto run_one_pass = [&](std::optional<sim::SimTime> until) -> bool {
    // A pass that ends in any other way than kDone returns before the pictures, so no GIF picture
    // or frame is taken of an unfinished pass.
    if (session.run_pass(until) != session::PassEnd::kDone) return false;
    if (gif.is_open() && !gif.add(session.frame(), session.now(), &error)) throw cli_values::OutputError(error);
    // The count already includes the pass just run, so --every 10 writes after passes 10, 20 and
    // so on, with no frame for power-on.
    if (!o.frames_dir.empty() && session.passes() % o.every == 0) {
      char name[64];
      // Zero padding to six digits keeps the files in pass order when sorted by name, up to pass
      // 999999. Even a 20-digit count needs only 32 bytes with its terminator, well within the
      // buffer.
      std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(session.passes()));
      write_png_or_die(session.frame(), o.frames_dir + name, o.scale);
    }
    return true;
  };

  scenario::RunResult checked;
  if (plan) {
    checked = scenario::run(*plan, session, checks.run_settings(o.passes, o.duration_ms));
  } else if (o.interactive) {
    if (!o.script_path.empty()) usage_error("--interactive moves the stick with the arrow keys: leave out --script");
    talvik_sim::InteractiveSettings settings;
    // Without a fixed position the interactive mode starts from its own default, 2048 on both
    // axes.
    if (stick.fixed) settings.start = *stick.fixed;
    settings.png_scale = o.scale;
    if (!talvik_sim::run_interactive(
            session, [&] { return run_one_pass(std::nullopt); }, settings, &error))
      usage_error(error);
  } else if (o.duration_ms) {
    while (session.now() < end_time && run_one_pass(end_time)) {
    }
    // The loop also ends when the firmware stops looping. If that happens 20 ms into a 50 ms run,
    // this call covers the remaining time, so the run still lasts as long as asked.
    session.run_to(end_time);
  } else {
    while (session.passes() < o.passes && run_one_pass(std::nullopt)) {
    }
  }

  // Read back from the session, since firmware that stops looping can leave fewer passes than
  // o.passes.
  const std::uint64_t passes = session.passes();
  const auto frame = session.frame();
  if (!o.no_panel && !o.interactive) std::cout << session::frame_text(frame);
  if (!o.png_path.empty()) write_png_or_die(frame, o.png_path, o.scale);
  // Catches runs that turned out shorter than the interval, such as one ending after 7 passes with
  // --every 10. It is a warning on standard error and does not change the exit status.
  if (frames_option->count() != 0 && passes < o.every) {
    std::cerr << "talvik-sim: no frame written to " << base::shown(o.frames_dir, 160) << ": the run ended after "
              << passes << " passes, before pass " << o.every << " (--every)\n";
  }
  wire_outputs.close_vcd();
  // No later picture marks when the last one left the glass, so the end time of the run is passed
  // to give it its length.
  if (gif.is_open() && !gif.close(session.now(), &error)) throw cli_values::OutputError(error);

  const std::uint64_t attempted = session.wires().total_spi_bytes();
  const std::uint64_t failed = session.wires().failed_spi_bytes();
  const auto report = scenario::report_of(session, plan ? &*plan : nullptr);
  std::fputs(session::transmitter_summary(session, report).c_str(), stdout);
  std::fflush(stdout);
  trace.close(session.hal_calls());
  // The result in checked is filled only by a scenario, so a null pointer is passed without one.
  // Failed bytes are part of the attempted total: 1024 attempted with 24 failed are reported as
  // 1000 sent.
  return scenario::conclude(
      report, session.loop_rate(), plan ? &checked : nullptr, plan ? &*plan : nullptr, checks.scenario_path,
      checks.expect, checks.summary_json,
      {{"program", "talvik-sim"}, {"spi_bytes_sent", attempted - failed}, {"spi_bytes_failed", failed}});
}

int main(int argc, char** argv) {
  return cli_values::run_main("talvik-sim", [&] { return run_talvik_sim(argc, argv); });
}
