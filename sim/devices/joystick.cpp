#include "sim/devices/joystick.hpp"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
std::uint16_t clamp_raw(std::uint32_t raw) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(raw, Joystick::kMaxRaw));
}
}  // namespace

void Joystick::centre() {
  fixed_.fill(kCentre);
  script_.clear();
}

void Joystick::set(int axis, std::uint16_t raw) {
  if (axis < 0 || axis >= kAxes) return;
  if (!script_.empty()) {
    fixed_ = script_.front().raw;
    script_.clear();
  }
  fixed_[static_cast<std::size_t>(axis)] = clamp_raw(raw);
}

void Joystick::set_script(std::vector<Point> points, Motion motion) {
  std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.at < b.at; });
  for (auto& p : points) {
    for (auto& r : p.raw) r = clamp_raw(r);
  }
  script_ = std::move(points);
  motion_ = motion;
}

std::uint16_t Joystick::raw(int axis, SimTime now) const {
  if (axis < 0 || axis >= kAxes) return kCentre;
  const auto a = static_cast<std::size_t>(axis);
  if (script_.empty()) return fixed_[a];
  // First point strictly after `now`.
  const auto next =
      std::upper_bound(script_.begin(), script_.end(), now, [](SimTime t, const Point& p) { return t < p.at; });
  if (next == script_.begin()) return script_.front().raw[a];
  const auto prev = next - 1;
  if (next == script_.end() || motion_ == Motion::kStep) return prev->raw[a];
  // Glide: linear between the two points, rounded to the nearest count.
  const double span = static_cast<double>(next->at - prev->at);
  const double f = static_cast<double>(now - prev->at) / span;
  const double v = prev->raw[a] + f * (static_cast<double>(next->raw[a]) - prev->raw[a]);
  return clamp_raw(static_cast<std::uint32_t>(std::lround(v)));
}

}  // namespace sim
