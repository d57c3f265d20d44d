// Parsing of the run options talvik-sim and the emulator share.

#include "session/inputs.hpp"

#include <cmath>
#include <vector>

#include "base/values.hpp"

namespace session {

// Accepts three forms: "5" is index 5 only, "5+" is 5 and onwards, and "5/3" is periodic with
// first 5 and period 3. Anything else sets `error`, if given, and returns empty.
std::optional<sim::IndexPattern> parse_index_pattern(const std::string& text, const std::string& what,
                                                     std::string* error) {
  // Whole numbers in digits only: no sign (std::stoull took "-1" as 2^64 - 1)
  // and nothing after the pattern.
  const std::string_view view(text);
  const auto slash = view.find('/');
  // The empty check must come first, as back() on an empty view is undefined.
  const bool from = !view.empty() && view.back() == '+';
  // The first number ends at the slash, or before a trailing '+' when there is no slash: "12+"
  // parses "12".
  const auto first = base::parse_unsigned(
      view.substr(0, slash != std::string_view::npos ? slash : view.size() - (from ? 1 : 0)), 0, UINT64_MAX, nullptr);
  if (first && slash == std::string_view::npos)
    return from ? sim::IndexPattern::from(*first) : sim::IndexPattern::only(*first);
  // Reached with a good first number only when there is a slash. Testing `from` refuses a mix such
  // as "3/4+", and the lower bound of 1 refuses a period of 0.
  if (first && !from) {
    if (const auto every = base::parse_unsigned(view.substr(slash + 1), 1, UINT64_MAX, nullptr)) {
      return sim::IndexPattern::periodic(*first, *every);
    }
  }
  if (error != nullptr) *error = "bad " + what + " pattern " + base::quoted(text) + " (use N, N+ or N/M)";
  return std::nullopt;
}

// Splits at the first colon: "8:100+" stalls channel 8 from conversion 100 onwards.
std::optional<sim::AdcStall> parse_adc_stall(const std::string& text, std::string* error) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) {
    if (error != nullptr) *error = "bad --adc-stall " + base::quoted(text) + " (use CHANNEL:PATTERN)";
    return std::nullopt;
  }
  const std::string channel = text.substr(0, colon);
  // Compared as text, so "08" is refused, and the std::stoi below can neither throw nor exceed
  // eight bits.
  if (channel != "8" && channel != "9") {
    if (error != nullptr) *error = "bad ADC channel " + base::quoted(channel) + " (the stick is on 8 and 9)";
    return std::nullopt;
  }
  const auto conversions = parse_index_pattern(text.substr(colon + 1), "conversion", error);
  if (!conversions) return std::nullopt;
  return sim::AdcStall{static_cast<std::uint8_t>(std::stoi(channel)), *conversions};
}

namespace {

// The numbers are the HAL's own status codes, matching kHalError, kHalBusy and kHalTimeout. There
// is no word for HAL_OK, so a parsed fault always carries a failing status.
std::optional<std::uint8_t> parse_hal_status(const std::string& text, std::string* error) {
  if (text == "error") return 1;
  if (text == "busy") return 2;
  if (text == "timeout") return 3;
  if (error != nullptr) *error = "bad status '" + text + "' (use error, busy or timeout)";
  return std::nullopt;
}

}  // namespace

// "10/5=busy" becomes the periodic pattern (10, 5) with status 2. The pattern is parsed first, so
// if both halves are bad the error speaks of the pattern.
std::optional<host_hal::SpiFault> parse_spi_fault(const std::string& text, std::string* error) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) {
    if (error != nullptr) *error = "bad --spi-fault '" + text + "' (use PATTERN=STATUS)";
    return std::nullopt;
  }
  const auto transfers = parse_index_pattern(text.substr(0, eq), "transfer", error);
  if (!transfers) return std::nullopt;
  const auto status = parse_hal_status(text.substr(eq + 1), error);
  if (!status) return std::nullopt;
  return host_hal::SpiFault{*transfers, *status};
}

// The table runs in the order of the calls, the last call last, so a call
// is its own index.
static_assert([] {
  for (std::size_t i = 0; i < kInitCallNames.size(); ++i) {
    if (static_cast<std::size_t>(kInitCallNames[i].call) != i) return false;
  }
  // A table missing its last entries would still pass the loop above; this check catches that.
  return kInitCallNames.back().call == host_hal::InitCall::kUartInit;
}());

// Indexing by the enum value relies on the table order asserted above.
const InitCallName& init_call_name(host_hal::InitCall call) {
  return kInitCallNames.at(static_cast<std::size_t>(call));
}

std::optional<host_hal::InitCall> init_call_named(const std::string& option) {
  for (const InitCallName& entry : kInitCallNames) {
    if (option == entry.option) return entry.call;
  }
  return std::nullopt;
}

// "osc:1=timeout" gives the call named osc, occurrence 1 and status 3; without ":N" the occurrence
// is 0.
std::optional<host_hal::InitFailure> parse_init_failure(const std::string& text, std::string* error) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) {
    if (error != nullptr) *error = "bad --fail-init '" + text + "' (use CALL[:N]=STATUS)";
    return std::nullopt;
  }
  std::string name = text.substr(0, eq);
  std::uint32_t occurrence = 0;
  if (const auto colon = name.find(':'); colon != std::string::npos) {
    const auto pattern = parse_index_pattern(name.substr(colon + 1), "occurrence", error);
    if (!pattern) return std::nullopt;
    // The shared pattern parser also accepts N+ and N/M, so a count other than 1 is refused here.
    // The upper limit keeps the cast below from losing bits.
    if (pattern->count != 1 || pattern->first > UINT32_MAX) {
      if (error != nullptr) *error = "bad occurrence '" + name.substr(colon + 1) + "' (one call: N)";
      return std::nullopt;
    }
    occurrence = static_cast<std::uint32_t>(pattern->first);
    // Leaves the bare call name for the lookup; it must follow the uses of the text after the
    // colon.
    name.erase(colon);
  }
  if (const auto call = init_call_named(name)) {
    const auto status = parse_hal_status(text.substr(eq + 1), error);
    if (!status) return std::nullopt;
    return host_hal::InitFailure{*call, occurrence, *status};
  }
  if (error != nullptr) {
    *error = "unknown call '" + name + "' (hal-init, osc, clock, periph-clock, adc, adc-channel, spi, uart)";
  }
  return std::nullopt;
}

// Hands a script keyed by milliseconds to the joystick once, with its times turned into
// picoseconds. A fixed position or a script keyed by pass does nothing here and is applied by
// set_for_pass() instead.
void StickInput::start(sim::Joystick& joystick) const {
  if (fixed || script.key != StickScript::Key::kMillis) return;
  std::vector<sim::Joystick::Point> points;
  for (const auto& p : script.points) points.push_back({p.key * sim::kPicosPerMilli, p.raw});
  joystick.set_script(points, script.glide ? sim::Joystick::Motion::kGlide : sim::Joystick::Motion::kStep);
}

// The counterpart of start(): a script keyed by milliseconds is left alone, so the points already
// handed over are not overwritten. A fixed position takes priority over any script.
void StickInput::set_for_pass(std::uint64_t pass, sim::Joystick& joystick) const {
  if (!fixed && script.key != StickScript::Key::kPass) return;
  const auto stick = fixed ? *fixed : script.at_pass(pass);
  joystick.set(0, stick[0]);
  joystick.set(1, stick[1]);
}

// A non-empty `stick` wins and the script path is then not even read. With both empty the result
// is a default StickInput, not an error.
std::optional<StickInput> stick_input(const std::string& stick, const std::string& script_path, std::string* error) {
  StickInput input;
  if (!stick.empty()) {
    const auto comma = stick.find(',');
    std::string why;
    const auto a0 = comma == std::string::npos ? std::nullopt : parse_position(stick.substr(0, comma), &why);
    // The second axis is parsed only if the first succeeded, so `why` describes the first bad one.
    // It stays empty when the comma is missing, which selects the general usage text.
    const auto a1 = !a0 ? std::nullopt : parse_position(stick.substr(comma + 1), &why);
    if (!a0 || !a1) {
      if (error != nullptr) {
        *error = "bad --stick " + base::quoted(stick) +
                 (why.empty() ? " (use AXIS0,AXIS1 with 0..4095 or -100%..100%)" : ": " + why);
      }
      return std::nullopt;
    }
    input.fixed = std::array<std::uint16_t, 2>{*a0, *a1};
  } else if (!script_path.empty()) {
    // A regular file of a sensible size: /dev/zero or a FIFO would be read
    // until memory runs out or forever.
    const auto text = base::read_input_file(script_path, base::kMaxTextFileBytes, error);
    if (!text) return std::nullopt;
    std::string script_error;
    const auto parsed = parse_script(*text, &script_error);
    if (!parsed) {
      if (error != nullptr) *error = base::shown(script_path, 160) + ": " + script_error;
      return std::nullopt;
    }
    input.script = *parsed;
  }
  return input;
}

// Turns milliseconds into an end time in picoseconds; 0 stands for a missing or unusable duration.
sim::SimTime duration_end(const std::optional<double>& duration_ms) {
  // The cast is defined only for finite values that fit; the command line
  // checks both, and a caller that did not gets no run rather than garbage.
  if (!duration_ms || !std::isfinite(*duration_ms) || *duration_ms <= 0.0 || *duration_ms > kMaxDurationMs) return 0;
  // Rounded, not truncated, because a decimal fraction may sit just below the intended picosecond
  // once stored as a double.
  return static_cast<sim::SimTime>(std::llround(*duration_ms * static_cast<double>(sim::kPicosPerMilli)));
}

// A fault holds one alternative, so one branch applies. SPI faults and ADC stalls accumulate,
// while a later initialisation failure or SPI stall replaces the earlier one.
void add_to_plans(const Fault& fault, sim::FaultPlan& board, host_hal::HalFaultPlan& hal) {
  // Holding a bool at all means the missing crystal; its value is not looked at.
  if (std::holds_alternative<bool>(fault)) board.crystal_missing = true;
  if (const auto* f = std::get_if<host_hal::InitFailure>(&fault)) hal.init_failure = *f;
  if (const auto* f = std::get_if<host_hal::SpiFault>(&fault)) hal.spi_faults.push_back(*f);
  if (const auto* f = std::get_if<sim::AdcStall>(&fault)) board.adc_stalls.push_back(*f);
  if (const auto* f = std::get_if<sim::SpiStall>(&fault)) board.spi_stall = *f;
}

}  // namespace session
