#include "session/host.hpp"

#include <algorithm>
#include <cstring>

#include "sim/machine/function_names_platform.hpp"

namespace session {

std::optional<std::vector<std::uint8_t>> read_host_variable(const std::string& symbol, std::size_t offset,
                                                            std::size_t size, std::string* error) {
  const auto variable = sim::platform::variable_named(symbol);
  if (!variable) {
    if (error != nullptr) *error = "this build has no variable named " + symbol;
    return std::nullopt;
  }
  if (!within_variable(symbol, variable->size, offset, size, error)) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  std::memcpy(bytes.data(), static_cast<const std::uint8_t*>(variable->address) + offset, size);
  return bytes;
}

template <class Board>
std::optional<FirmwareState> HostSession<Board>::endless_loop(bool) {
  const sim::StopInfo& stop = board_.last_stop();
  if (!stop.spinning) return std::nullopt;
  FirmwareState s{stop.interrupts_masked ? State::kErrorStop : State::kStuck, stop.spinning_in, {}};
  const auto& stack = stop.call_stack;
  const auto at = std::find(stack.begin(), stack.end(), s.function);
  if (at != stack.end() && at != stack.begin()) s.caller = *(at - 1);
  return s;
}

template <class Board>
std::string HostSession<Board>::innermost_function() {
  // A pass that never ended, outside an endless loop: the innermost function
  // of the stack the program can name.
  const auto& stack = board_.last_stop().call_stack;
  const auto named = std::find_if(stack.rbegin(), stack.rend(), [](const std::string& name) { return name != "?"; });
  return named != stack.rend() ? *named : std::string();
}

template <class Board>
std::string HostSession<Board>::start_up_step() {
  // The step is the function main called; the stack reaches it only when
  // the run stopped somewhere other than at a pass.
  const auto& stack = board_.last_stop().call_stack;
  return stack.size() > 1 ? stack[1] : std::string();
}

template <class Board>
FirmwareState HostSession<Board>::idle_state() {
  // A board without passes idles in main once it is up: that is its running state.
  if (auto looping = endless_loop(false); looping && looping->state == State::kErrorStop) return *looping;
  return {State::kRunning, board_.last_stop().spinning_in, {}};
}

template class HostSession<sim::TransmitterBoard>;
template class HostSession<sim::FlightBoard>;

bool HostTransmitter::run_to_conversion(std::uint64_t conversions, sim::SimTime until) {
  sim::Budget budget;
  budget.counter = board_.adc_conversion_counter(kPassChannel);
  budget.counter_reaches = conversions;
  budget.until = until;
  return board_.run(budget).reason == sim::StopReason::kCondition;
}

}  // namespace session
