// Scenarios: what a run of the transmitter firmware does and what it must
// show, in one text file that talvik-sim and the emulator both run
// (--scenario FILE). An extension of the stick scripts: the same 'pass',
// 'ms' and 'glide' lines move the stick, and three more kinds of line set
// the run's length, inject faults and state expectations:
//
//   run passes 60 | run ms 250           how long the run goes
//   fault crystal-missing                from power-on
//   fault fail-init osc=timeout          from power-on, as --fail-init
//   fault spi-fault 3/2=error            counted from power-on, as --spi-fault
//   fault pass 40 spi-fault 0+=timeout   counted from the start of pass 40
//   fault pass 10 adc-stall 9:0+         the same for --adc-stall
//   fault pass 20 spi-stall 0            SPI2's clock stops in the first byte of pass 20
//   expect pass 40 text 0,16 size 16 "199.9"
//   expect pass 40 png golden.png [region X,Y,W,H]
//   expect ms 20 state error-stop in Error_Handler
//   expect end failed-call HAL_RCC_OscConfig HAL_TIMEOUT
//   expect pass 40 var Gimbrel_Value[0] f32 >= 99.5
//
// docs/scenarios.md describes every line. parse_scenario() is pure: text in,
// a scenario or the first error with its line number out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "session/inputs.hpp"
#include "session/report.hpp"
#include "sim/core/fault_plan.hpp"
#include "session/stick_script.hpp"

namespace scenario {

// When an expectation is checked: once `pass` main-loop passes have
// completed, once simulated time reaches `ms`, or at the end of the run.
struct When {
  enum class Kind : std::uint8_t { kPass, kMillis, kEnd };
  Kind kind = Kind::kEnd;
  std::uint64_t pass = 0;
  double ms = 0.0;
};

// The text the panel shows at (x, y) in the driver's font of `size`.
struct TextExpect {
  int x = 0, y = 0, size = 16;
  std::string text;
};

// A region of the panel (the whole panel when none is given) against a PNG.
struct PngExpect {
  std::string path;  // relative paths are taken from the scenario's folder
  int x = 0, y = 0, width = 128, height = 64;
};

using session::State;

struct StateExpect {
  State state = State::kRunning;
  std::string function;  // "in FUNCTION": where it loops, or the start-up step; empty for any
};

// The last call the firmware made that returned anything but HAL_OK.
struct FailedCallExpect {
  std::string call;    // "HAL_RCC_OscConfig"
  std::string status;  // "HAL_TIMEOUT"
};

// A variable of the firmware by its symbol: element `index` of type `type`.
struct VarExpect {
  enum class Type : std::uint8_t { kU8, kU16, kU32, kI8, kI16, kI32, kF32 };
  enum class Compare : std::uint8_t { kEq, kNe, kLt, kLe, kGt, kGe };
  std::string symbol;
  std::uint32_t index = 0;
  Type type = Type::kU32;
  Compare compare = Compare::kEq;
  double value = 0.0;
};
std::size_t size_of(VarExpect::Type type);

struct Expectation {
  int line = 0;
  std::string source;  // the line as written, without its comment
  When when;
  std::variant<TextExpect, PngExpect, StateExpect, FailedCallExpect, VarExpect> what;
};

// A fault injected from power-on (`pass` empty) or from the start of a pass.
// Patterns of faults from a pass count from that pass's first transfer or
// conversion.
struct Fault {
  int line = 0;
  std::optional<std::uint64_t> pass;
  session::Fault what;
  std::string option;  // the fault as a command-line option, for reports: "--spi-fault 0+=timeout"
};

struct Scenario {
  std::optional<session::StickScript> stick;  // none: the program's default stick
  std::optional<std::uint64_t> run_passes;
  std::optional<double> run_ms;
  std::vector<Fault> faults;
  std::vector<Expectation> expectations;
};

// Parses a scenario. On error returns nullopt and sets `error` to
// "line N: what is wrong".
std::optional<Scenario> parse_scenario(std::string_view text, std::string* error);

// The faults of a run: the board's own (the chip models act them out) and
// those at the HAL's level.
struct FaultPlans {
  sim::FaultPlan board;
  host_hal::HalFaultPlan hal;
};

// The faults of a scenario that act from power-on, as plans.
FaultPlans power_on_faults(const Scenario& scenario);

}  // namespace scenario
