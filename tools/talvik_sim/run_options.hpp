// The command-line options talvik-sim and the emulator share for running the
// transmitter firmware: the stick (--stick, --script), the wire record, the
// transmitter's faults and how long a run goes (--passes, --duration).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/inputs.hpp"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace talvik_sim {

// The values of the options both programs take for a run of the transmitter
// firmware, as the command line gives them; each program adds its own.
struct RunOptions {
  std::uint64_t passes = session::kDefaultPasses;  // --passes
  std::optional<double> duration_ms;               // --duration, instead of a number of passes
  std::string stick;                               // --stick
  std::string script_path;                         // --script
  std::string png_path;                            // --png
  int scale = 4;                                   // --scale
  std::string wire_text;                           // --wire-text
  std::string vcd_path;                            // --vcd
  bool crystal_missing = false;                    // --crystal-missing
  std::vector<std::string> adc_stalls;             // --adc-stall, each parsed by parse_adc_stall
  std::optional<std::uint64_t> spi_stall;          // --spi-stall
  bool no_panel = false;                           // --no-panel
};

// Registers the options of RunOptions that talvik-sim and the emulator take
// alike, worded alike: the stick (--stick, --script), the wire record
// (--wire-text, --vcd), the transmitter's faults (--crystal-missing,
// --adc-stall, --spi-stall) and --no-panel. `board` opens the help of each,
// for a program that runs more than the transmitter ("talvik: ").
void add_transmitter_options(CLI::App& app, RunOptions& o, const std::string& board = "");

// The board's faults the options ask for (--crystal-missing, --adc-stall,
// --spi-stall); throws cli_values::UsageError on a malformed one.
sim::FaultPlan board_faults(const RunOptions& o);

// Registers how long a run goes (-n/--passes, or -t/--duration instead) and
// --png, each with the program's help; returns the options a program checks
// further.
struct LengthOptions {
  CLI::Option* passes = nullptr;
  CLI::Option* png = nullptr;
};
LengthOptions add_length_options(CLI::App& app, RunOptions& o, const std::string& passes_help,
                                 const std::string& duration_help, const std::string& png_help);

}  // namespace talvik_sim
