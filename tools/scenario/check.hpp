// Checking a scenario's expectations against a running board: the board is
// seen through Target, which talvik-sim's simulated board and the emulated
// chip both provide, so one scenario means the same on both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/hal_record.hpp"
#include "sim/render/glass.hpp"
#include "tools/scenario/scenario.hpp"

namespace scenario {

// Where the firmware stands.
struct FirmwareState {
  State state = State::kStartUp;
  std::string function;  // the looping function (error stop, stuck), or the start-up step
  std::string caller;    // who called the looping function, where known
};

class Target {
 public:
  virtual ~Target() = default;
  virtual sim::GlassFrame frame() = 0;
  virtual FirmwareState state() = 0;
  virtual std::optional<host_hal::HalCall> failed_call() = 0;
  // `size` bytes from `offset` into the variable `symbol`; nullopt with the
  // reason when the build cannot name it or the bytes lie past its end.
  virtual std::optional<std::vector<std::uint8_t>> read_variable(const std::string& symbol, std::size_t offset,
                                                                 std::size_t size, std::string* error) = 0;
};

// Whether `size` bytes from `offset` lie within the variable `symbol` of
// `variable_size` bytes; if not, false with the reason in `error`. The
// targets' read_variable share it, so both refuse alike.
bool within_variable(const std::string& symbol, std::size_t variable_size, std::size_t offset, std::size_t size,
                     std::string* error);

struct Outcome {
  bool passed = false;
  std::string expected;  // what the line asks for
  std::string found;     // what the board showed
};

// Checks one expectation now. Relative PNG paths are taken from `folder`.
Outcome check(const Expectation& expectation, Target& target, const std::string& folder);

// Reads a PNG of the whole panel (as --png writes it, any scale) back into a
// frame: a pixel is lit when the centre of its block is bright. nullopt with
// the reason when the file cannot be read or is not a panel picture.
std::optional<sim::GlassFrame> read_panel_png(const std::string& path, std::string* error);

}  // namespace scenario
