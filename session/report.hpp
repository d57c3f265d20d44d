// Where the firmware stands and how a run ended, told the same way for every
// board and CPU: the summary's firmware line ("error stop in Error_Handler,
// called from SystemClock_Config after HAL_RCC_OscConfig returned
// HAL_TIMEOUT (injected: --crystal-missing) at 102.153 ms"), and the
// injected fault behind a failed call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/core/fault_plan.hpp"
#include "host/hal_faults.hpp"
#include "host/hal_record.hpp"
#include "sim/core/sim_time.hpp"

namespace session {

// What the firmware is doing.
enum class State : std::uint8_t {
  kStartUp,    // powered, no main-loop pass finished yet
  kRunning,    // main-loop passes go on (or, on a board without passes, it idles)
  kErrorStop,  // an endless loop with interrupts masked
  kStuck,      // an endless loop with interrupts enabled, or a pass that never ends
};
const char* to_string(State state);
std::optional<State> state_named(std::string_view name);

// Where the firmware stands.
struct FirmwareState {
  State state = State::kStartUp;
  std::string function;  // the looping function (error stop, stuck), or the start-up step
  std::string caller;    // who called the looping function, where known
};

struct StopReport {
  FirmwareState state;
  std::uint64_t passes = 0;
  sim::SimTime now = 0;
  bool pass_timeout = false;  // a pass, or the start-up, ran past the per-pass limit
  sim::SimTime pass_limit = 0;
  sim::SimTime stalled_since = 0;  // when that pass (or the power-on) began
  std::optional<host_hal::HalCall> failed_call;
  std::uint64_t failed_calls = 0;  // calls from the firmware that failed, all told
  std::string injected;            // the injected fault behind the failed call, as its option
};

// The injected fault of the plans that makes `call` fail, as the option that
// asks for it ("--crystal-missing", "--fail-init osc=timeout"); empty when
// none does.
std::string injected_for(const host_hal::HalCall& call, const sim::FaultPlan& board, const host_hal::HalFaultPlan& hal);

// The summary's firmware line.
std::string describe(const StopReport& report);

}  // namespace session
