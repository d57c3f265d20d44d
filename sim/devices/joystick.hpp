// Two-axis analogue stick: what each potentiometer wiper presents to the ADC,
// as the raw 12-bit reading a conversion of that input gives (0 .. 4095,
// 2048 centred). A test sets the axes directly; a script sets them over
// simulated time, either stepping to each point or gliding between points.
//
// The model knows nothing of ADC channels or pins: the board wires axis 0 and
// axis 1 to its inputs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/core/sim_time.hpp"

namespace sim {

class Joystick {
 public:
  static constexpr int kAxes = 2;
  static constexpr std::uint16_t kMaxRaw = 4095;
  static constexpr std::uint16_t kCentre = 2048;

  struct Point {
    SimTime at;
    std::array<std::uint16_t, kAxes> raw;
  };
  enum class Motion { kStep, kGlide };

  Joystick() { centre(); }

  void centre();
  // Fixed position of one axis; values above 4095 are held at 4095. Drops any script.
  void set(int axis, std::uint16_t raw);
  // Positions over time, sorted by time; before the first point the stick
  // stands at the first point, after the last at the last.
  void set_script(std::vector<Point> points, Motion motion);

  std::uint16_t raw(int axis, SimTime now) const;

 private:
  std::array<std::uint16_t, kAxes> fixed_{};
  std::vector<Point> script_;
  Motion motion_ = Motion::kStep;
};

}  // namespace sim
