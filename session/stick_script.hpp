// Stick input for the transmitter simulator: a fixed position, a script of
// positions over main-loop passes or simulated time, or the demo motion.
//
// Script format, one point a line, '#' starts a comment:
//   pass <n> <axis0> <axis1>     position from pass n on
//   ms <t> <axis0> <axis1>       position from t milliseconds of simulated time on
//   glide                        move linearly between points instead of stepping
// Positions are raw 12-bit readings 0..4095 (2048 centred) or percentages of
// deflection with a % sign, -100% .. 100%. One script keys all its points the
// same way, by pass or by time, and gives them in order, each after the one
// before it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace session {

// The latest time a script point may name: the longest run (--duration).
inline constexpr std::uint64_t kMaxScriptMillis = 10'000'000;

struct StickPoint {
  std::uint64_t key = 0;  // pass number or milliseconds
  std::array<std::uint16_t, 2> raw{2048, 2048};
};

struct StickScript {
  enum class Key { kPass, kMillis };
  Key key = Key::kPass;
  bool glide = false;
  std::vector<StickPoint> points;  // in increasing order of key

  // The position at a pass (scripts keyed by pass).
  std::array<std::uint16_t, 2> at_pass(std::uint64_t pass) const;
};

// Parses one position: "2048", "0", "4095", "-100%", "50%". On error sets
// `error` (when given) to why.
std::optional<std::uint16_t> parse_position(const std::string& text, std::string* error = nullptr);

// Parses a script; on error returns nullopt and sets `error` to a message
// naming the line. A point out of order is an error.
std::optional<StickScript> parse_script(const std::string& text, std::string* error);

// The demo: both axes sweep a circle once every 200 passes.
StickScript demo_script();

}  // namespace session
