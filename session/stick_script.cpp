/*
 * Turns stick text into raw 12-bit positions and looks up where the stick stands at a given pass.
 * parse_script() reads line by line, hands each axis to parse_position() and keeps the points in
 * strictly rising key order. StickScript::at_pass() relies on that order for its binary search and
 * for gliding between neighbours. demo_script() builds its points directly in the same form.
 */
#include "session/stick_script.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "base/values.hpp"

namespace session {

std::optional<std::uint16_t> parse_position(const std::string& text, std::string* error) {
  if (!text.empty() && text.back() == '%') {
    // Finite only: NaN would pass a range check and land anywhere.
    const auto percent = base::parse_finite(std::string_view(text).substr(0, text.size() - 1), -100.0, 100.0, error);
    if (!percent) return std::nullopt;
    // -100% is the lower end (0), +100% the upper end (4095), 0% the centre (2048).
    const double raw = *percent < 0 ? 2048.0 + *percent / 100.0 * 2048.0 : 2048.0 + *percent / 100.0 * 2047.0;
    return static_cast<std::uint16_t>(std::lround(raw));
  }
  const auto raw = base::parse_unsigned(text, 0, 4095, error);
  if (!raw) return std::nullopt;
  return static_cast<std::uint16_t>(*raw);
}

std::optional<StickScript> parse_script(const std::string& text, std::string* error) {
  StickScript script;
  std::optional<StickScript::Key> key;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  // Prefixes the line number to the reason and returns nullopt, so a caller can report and leave
  // in one statement.
  const auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(lines, line)) {
    ++number;
    // Cutting the comment before splitting into words makes a line with only a comment look blank.
    // It is skipped but still counted, so the numbers in messages match the text.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (word == "glide") {
      script.glide = true;
      continue;
    }
    if (word != "pass" && word != "ms") return fail("expected 'pass', 'ms' or 'glide', got " + base::quoted(word));
    const auto this_key = word == "pass" ? StickScript::Key::kPass : StickScript::Key::kMillis;
    if (key && *key != this_key) return fail("a script keys all points by pass or all by ms, not both");
    key = this_key;
    std::string at_text, a0, a1, extra;
    if (!(words >> at_text >> a0 >> a1)) return fail("expected '" + word + " <when> <axis0> <axis1>'");
    if (words >> extra) return fail("unexpected " + base::quoted(extra));
    StickPoint point;
    // Milliseconds become picoseconds later: a key past the longest run
    // would overflow there.
    const std::uint64_t max_key = this_key == StickScript::Key::kMillis ? kMaxScriptMillis : UINT64_MAX;
    std::string why;
    const auto at = base::parse_unsigned(at_text, 0, max_key, &why);
    if (!at) return fail("bad " + word + " value: " + why);
    point.key = *at;
    for (const std::string* axis : {&a0, &a1}) {
      if (!parse_position(*axis)) return fail("bad position " + base::quoted(*axis) + " (0..4095 or -100%..100%)");
    }
    // Both texts were parsed in the loop above, so each optional holds a value here.
    point.raw = {*parse_position(a0), *parse_position(a1)};
    // Equal keys are refused too: at_pass() divides by the distance between neighbouring keys,
    // which must not be zero.
    if (!script.points.empty() && point.key <= script.points.back().key) {
      return fail(word + " " + std::to_string(point.key) + " comes after " + word + " " +
                  std::to_string(script.points.back().key) + ": points go in order, each after the one before");
    }
    script.points.push_back(point);
  }
  if (script.points.empty()) {
    if (error != nullptr) *error = "the script has no points";
    return std::nullopt;
  }
  script.key = key.value_or(StickScript::Key::kPass);
  return script;
}

std::array<std::uint16_t, 2> StickScript::at_pass(std::uint64_t pass) const {
  if (points.empty()) return {2048, 2048};
  // Finds the first point whose key is greater than the pass, so a pass equal to a key already
  // takes that point's position.
  const auto next = std::upper_bound(points.begin(), points.end(), pass,
                                     [](std::uint64_t p, const StickPoint& point) { return p < point.key; });
  // Before the first key the stick already stands at the first point; past the last key it holds
  // the last one.
  if (next == points.begin()) return points.front().raw;
  const auto prev = next - 1;
  if (next == points.end() || !glide) return prev->raw;
  std::array<std::uint16_t, 2> raw{};
  // Between key 10 at 1000 and key 20 at 2000, pass 15 gives f = 0.5 and a reading of 1500. The
  // raw values widen to int before the subtraction, so a falling axis works as well.
  const double f = static_cast<double>(pass - prev->key) / static_cast<double>(next->key - prev->key);
  for (std::size_t a = 0; a < 2; ++a) {
    raw[a] = static_cast<std::uint16_t>(std::lround(prev->raw[a] + f * (next->raw[a] - prev->raw[a])));
  }
  return raw;
}

StickScript demo_script() {
  StickScript script;
  script.glide = true;
  constexpr int kSteps = 40;
  constexpr double kPi = 3.14159265358979323846;
  // Both ends are included: 41 points at keys 0, 5 .. 200, the last at the same position as the
  // first, which closes the circle. The amplitude of 2047 keeps readings within 1..4095.
  for (int i = 0; i <= kSteps; ++i) {
    const double angle = 2.0 * kPi * i / kSteps;
    StickPoint point;
    point.key = static_cast<std::uint64_t>(i * 5);
    point.raw = {static_cast<std::uint16_t>(std::lround(2048.0 + 2047.0 * std::sin(angle))),
                 static_cast<std::uint16_t>(std::lround(2048.0 + 2047.0 * std::cos(angle)))};
    script.points.push_back(point);
  }
  return script;
}

}  // namespace session
