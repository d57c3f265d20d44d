/*
 * Puts the state of a run into the words users read. describe picks a sentence by the firmware's
 * state and adds the per-pass limit and the last failed call where the report has them.
 * injected_for matches a failed HAL call against the fault plans and spells the matching faults as
 * command-line options, the form StopReport carries in its injected field. Nothing is kept between
 * calls.
 */
#include "session/report.hpp"

#include <cstdio>

#include "session/hal_status.hpp"
#include "session/inputs.hpp"
#include "sim/core/enum_names.hpp"

namespace session {
namespace {

std::string ms_text(sim::SimTime t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", sim::to_millis(t));
  return text;
}

std::string status_option(std::uint8_t status) {
  switch (status) {
    case kHalError:
      return "error";
    case kHalBusy:
      return "busy";
    case kHalTimeout:
      return "timeout";
    default:
      return std::to_string(status);
  }
}

// Writes a pattern back in its option form: a count of 1 gives "3", an every of 0 or 1 gives "3+",
// and first 3 with every 4 gives "3/4".
std::string pattern_text(const sim::IndexPattern& p) {
  if (p.count == 1) return std::to_string(p.first);
  if (p.every <= 1) return std::to_string(p.first) + "+";
  return std::to_string(p.first) + "/" + std::to_string(p.every);
}

const char* init_option(host_hal::InitCall call) { return init_call_name(call).option; }

// "HAL_RCC_OscConfig returned HAL_TIMEOUT (injected: --crystal-missing) at 2.153 ms"
std::string failed_call_text(const StopReport& r) {
  // Callers test failed_call first; dereferencing an empty optional is undefined.
  const host_hal::HalCall& call = *r.failed_call;
  std::string text = call.name + " returned " + hal_status_name(call.status);
  if (!r.injected.empty()) text += " (injected: " + r.injected + ")";
  text += " at " + ms_text(call.returned_at);
  if (r.failed_calls > 1) text += ", the last of " + std::to_string(r.failed_calls) + " failed calls";
  return text;
}

}  // namespace

const char* to_string(State state) {
  static constexpr auto kNames = sim::enum_names<State::kStuck>("start-up", "running", "error-stop", "stuck");
  return kNames(state);
}

std::optional<State> state_named(std::string_view name) {
  // A state added to the enum must join this list too, or its name comes back as nullopt.
  for (const State s : {State::kStartUp, State::kRunning, State::kErrorStop, State::kStuck}) {
    if (name == to_string(s)) return s;
  }
  return std::nullopt;
}

std::string injected_for(const host_hal::HalCall& call, const sim::FaultPlan& board,
                         const host_hal::HalFaultPlan& hal) {
  // Name and status must both match; a call that returned another status falls through to the
  // checks below.
  if (hal.init_failure && call.name == hal_function_of(hal.init_failure->call) &&
      call.status == hal.init_failure->status) {
    std::string option = std::string("--fail-init ") + init_option(hal.init_failure->call);
    // Occurrence 0 is left out: 1 gives "--fail-init adc-channel:1=error", 0 gives "--fail-init
    // adc-channel=error".
    if (hal.init_failure->occurrence != 0) option += ":" + std::to_string(hal.init_failure->occurrence);
    return option + "=" + status_option(hal.init_failure->status);
  }
  if (board.crystal_missing && call.name == "HAL_RCC_OscConfig") return "--crystal-missing";
  if (call.name == "HAL_SPI_Transmit") {
    std::string option;
    if (board.spi_stall) option = "--spi-stall " + std::to_string(board.spi_stall->byte);
    // Transfer faults are listed only when they carry the call's own status, joined by commas if
    // several do.
    for (const auto& f : hal.spi_faults) {
      if (f.status == call.status)
        option += (option.empty() ? "--spi-fault " : ", --spi-fault ") + pattern_text(f.transfers) + "=" +
                  status_option(f.status);
    }
    return option;
  }
  if (call.name == "HAL_ADC_PollForConversion") {
    std::string option;
    for (const auto& s : board.adc_stalls) {
      option += (option.empty() ? "--adc-stall " : ", --adc-stall ") + std::to_string(s.channel) + ":" +
                pattern_text(s.conversions);
    }
    return option;
  }
  return {};
}

std::string describe(const StopReport& r) {
  const FirmwareState& s = r.state;
  std::string text;
  switch (s.state) {
    // Returns at once, so an error stop gets no per-pass prefix and its failed call follows
    // "after" instead of "; ".
    case State::kErrorStop:
      text = "error stop";
      if (!s.function.empty()) text += " in " + s.function;
      if (!s.caller.empty()) text += ", called from " + s.caller;
      if (r.failed_call) text += " after " + failed_call_text(r);
      return text;
    case State::kStuck:
      // Past the per-pass limit the firmware may be in a long wait rather
      // than an endless loop: it is where it stands that counts.
      text = (r.pass_timeout ? "stuck" : "an endless loop") +
             (s.function.empty() ? std::string() : " in " + s.function) + " (interrupts enabled)";
      break;
    case State::kStartUp:
      text = "in start-up" + (s.function.empty() ? std::string() : ", step " + s.function);
      break;
    case State::kRunning:
      text = "running the main loop";
      break;
  }
  if (r.pass_timeout) {
    // With 41 passes counted, the one that hangs is reported as "pass 42 did not end".
    const std::string what =
        r.passes == 0 ? "no main-loop pass began" : "pass " + std::to_string(r.passes + 1) + " did not end";
    text = what + " within the " + ms_text(r.pass_limit) + " per-pass limit (waiting since " +
           ms_text(r.stalled_since) + "): " + text;
  }
  if (r.failed_call) text += "; " + failed_call_text(r);
  return text;
}

}  // namespace session
