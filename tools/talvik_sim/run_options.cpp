// Parsing of the run options talvik-sim and the emulator share.

#include "tools/talvik_sim/run_options.hpp"

#include <exception>
#include <fstream>
#include <sstream>
#include <vector>

namespace talvik_sim {

std::optional<sim::IndexPattern> parse_index_pattern(const std::string& text, const std::string& what,
                                                     std::string* error) {
  try {
    std::size_t used = 0;
    const auto first = std::stoull(text, &used);
    if (used == text.size()) return sim::IndexPattern::only(first);
    if (text.substr(used) == "+") return sim::IndexPattern::from(first);
    if (text[used] == '/') {
      const std::string rest = text.substr(used + 1);
      std::size_t used_every = 0;
      const auto every = std::stoull(rest, &used_every);
      if (used_every == rest.size() && every > 0) return sim::IndexPattern::periodic(first, every);
    }
  } catch (const std::exception&) {
  }
  if (error != nullptr) *error = "bad " + what + " pattern '" + text + "' (use N, N+ or N/M)";
  return std::nullopt;
}

std::optional<sim::AdcStall> parse_adc_stall(const std::string& text, std::string* error) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) {
    if (error != nullptr) *error = "bad --adc-stall '" + text + "' (use CHANNEL:PATTERN)";
    return std::nullopt;
  }
  const std::string channel = text.substr(0, colon);
  if (channel != "8" && channel != "9") {
    if (error != nullptr) *error = "bad ADC channel '" + channel + "' (the stick is on 8 and 9)";
    return std::nullopt;
  }
  const auto conversions = parse_index_pattern(text.substr(colon + 1), "conversion", error);
  if (!conversions) return std::nullopt;
  return sim::AdcStall{static_cast<std::uint8_t>(std::stoi(channel)), *conversions};
}

void StickInput::start(sim::Joystick& joystick) const {
  if (fixed || script.key != StickScript::Key::kMillis) return;
  std::vector<sim::Joystick::Point> points;
  for (const auto& p : script.points) points.push_back({p.key * sim::kPicosPerMilli, p.raw});
  joystick.set_script(points, script.glide ? sim::Joystick::Motion::kGlide : sim::Joystick::Motion::kStep);
}

void StickInput::set_for_pass(std::uint64_t pass, sim::Joystick& joystick) const {
  if (!fixed && script.key != StickScript::Key::kPass) return;
  const auto stick = fixed ? *fixed : script.at_pass(pass);
  joystick.set(0, stick[0]);
  joystick.set(1, stick[1]);
}

std::optional<StickInput> stick_input(const std::string& stick, const std::string& script_path, std::string* error) {
  StickInput input;
  if (!stick.empty()) {
    const auto comma = stick.find(',');
    const auto a0 = comma == std::string::npos ? std::nullopt : parse_position(stick.substr(0, comma));
    const auto a1 = comma == std::string::npos ? std::nullopt : parse_position(stick.substr(comma + 1));
    if (!a0 || !a1) {
      if (error != nullptr) *error = "bad --stick '" + stick + "' (use AXIS0,AXIS1 with 0..4095 or -100%..100%)";
      return std::nullopt;
    }
    input.fixed = std::array<std::uint16_t, 2>{*a0, *a1};
  } else if (!script_path.empty()) {
    std::ifstream in(script_path);
    std::stringstream text;
    text << in.rdbuf();
    std::string script_error;
    const auto parsed = parse_script(text.str(), &script_error);
    if (!parsed) {
      if (error != nullptr) *error = script_path + ": " + script_error;
      return std::nullopt;
    }
    input.script = *parsed;
  }
  return input;
}

sim::SimTime duration_end(const std::optional<double>& duration_ms) {
  return duration_ms ? static_cast<sim::SimTime>(*duration_ms * static_cast<double>(sim::kPicosPerMilli)) : 0;
}

}  // namespace talvik_sim
