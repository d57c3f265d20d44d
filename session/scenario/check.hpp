// Checking a scenario's expectations against a running board: the board is
// seen through its session, the same on the host build and the emulated
// chip, so one scenario means the same on both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/session.hpp"
#include "sim/render/glass.hpp"
#include "session/scenario/pictures.hpp"
#include "session/scenario/scenario.hpp"

namespace scenario {

struct Outcome {
  bool passed = false;
  std::string expected;  // what the line asks for
  std::string found;     // what the board showed
};

// Checks one expectation now. Relative PNG paths are taken from `folder`.
Outcome check(const Expectation& expectation, session::Session& target, const std::string& folder);

}  // namespace scenario
