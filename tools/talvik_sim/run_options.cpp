// The command-line options talvik-sim and the emulator share.

#include "tools/talvik_sim/run_options.hpp"

#include <CLI/CLI.hpp>

#include "tools/cli_values/command_line.hpp"

namespace talvik_sim {

// Ties command-line options to the fields of a RunOptions and turns the fault options into a plan
// for the simulated board. Registration only binds the fields; they get their values when the
// caller parses, so the object must outlive the parse and board_faults must come after it.
// Conflicts such as --stick with --script are declared here and refused by the parser, while the
// text of an ADC stall is kept as given and checked in board_faults.
void add_transmitter_options(CLI::App& app, RunOptions& o, const std::string& board) {
  auto* stick_option =
      app.add_option("-s,--stick", o.stick,
                     board + "fixed stick position AXIS0,AXIS1: raw 0..4095 or -100%..100% (e.g. 2048,0 or 50%,-25%)");
  app.add_option("--script", o.script_path,
                 board + "stick script file (see README: 'pass N A0 A1' or 'ms T A0 A1' lines, 'glide')")
      ->check(cli_values::input_file(base::kMaxTextFileBytes))
      ->excludes(stick_option);
  app.add_option("--wire-text", o.wire_text, board + "write the wire record (pin writes and SPI bytes) as text")
      ->check(cli_values::output_file());
  app.add_option("--vcd", o.vcd_path,
                 board + "write SCK, MOSI, D/C and RES as a VCD file for PulseView, GTKWave or sigrok-cli")
      ->check(cli_values::output_file());
  app.add_flag("--crystal-missing", o.crystal_missing, board + "the 8 MHz crystal never starts (HSERDY stays clear)");
  app.add_option("--adc-stall", o.adc_stalls,
                 board +
                     "conversions that never complete: CHANNEL:PATTERN, channel 9 (axis 0) or 8 (axis 1), PATTERN N, "
                     "N+ or N/M, conversions counted from 0; repeatable");
  app.add_option(
      "--spi-stall", o.spi_stall,
      board + "SPI2's clock stops in byte N, counted from 0 at power-on: BSY stays set and transfers time out");
  app.add_flag("--no-panel", o.no_panel, board + "do not print the panel at the end");
}

sim::FaultPlan board_faults(const RunOptions& o) {
  sim::FaultPlan plan;
  plan.crystal_missing = o.crystal_missing;
  // Stalls are added in the order given, and the first malformed one ends the conversion with its
  // own message.
  for (const auto& spec : o.adc_stalls) {
    std::string error;
    const auto stall = session::parse_adc_stall(spec, &error);
    if (!stall) throw cli_values::UsageError(error);
    plan.adc_stalls.push_back(*stall);
  }
  // The optional keeps byte 0 apart from no stall at all: --spi-stall 0 stops the clock in the
  // first byte after power-on.
  if (o.spi_stall) plan.spi_stall = sim::SpiStall{*o.spi_stall};
  return plan;
}

LengthOptions add_length_options(CLI::App& app, RunOptions& o, const std::string& passes_help,
                                 const std::string& duration_help, const std::string& png_help) {
  LengthOptions added;
  added.passes =
      app.add_option("-n,--passes", o.passes, passes_help)->transform(cli_values::whole_number(1, session::kMaxPasses));
  // Excluding --passes does not clear o.passes, which keeps its default when a duration is given.
  // Callers must therefore test duration_ms before they use the pass count.
  app.add_option("-t,--duration", o.duration_ms, duration_help)
      ->transform(cli_values::finite_number(0.001, session::kMaxDurationMs))
      ->excludes(added.passes);
  added.png = app.add_option("--png", o.png_path, png_help)->check(cli_values::output_file());
  return added;
}

}  // namespace talvik_sim
