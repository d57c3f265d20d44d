// The HAL's status codes (HAL_StatusTypeDef) as reports and traces name
// them, and the trace's line for a call.
#pragma once

#include <cstdio>
#include <string>

#include "sim/core/fault_plan.hpp"
#include "host/hal_faults.hpp"
#include "host/hal_record.hpp"
#include "session/inputs.hpp"

namespace session {

constexpr int kHalOk = host_hal::kStatusOk;
constexpr int kHalError = 1;
constexpr int kHalBusy = 2;
constexpr int kHalTimeout = 3;

// "HAL_OK", "HAL_ERROR", "HAL_BUSY", "HAL_TIMEOUT", or the number.
inline std::string hal_status_name(int status) {
  switch (status) {
    case kHalOk:
      return "HAL_OK";
    case kHalError:
      return "HAL_ERROR";
    case kHalBusy:
      return "HAL_BUSY";
    case kHalTimeout:
      return "HAL_TIMEOUT";
    default:
      return std::to_string(status);
  }
}

// The HAL function a failing initialisation call of the fault plan is.
inline const char* hal_function_of(host_hal::InitCall call) { return init_call_name(call).hal_function; }

// One line of the trace: "<ms> <name>(<arguments>) -> <status> from <caller>".
inline std::string trace_line(const host_hal::HalCall& call) {
  char time[32];
  std::snprintf(time, sizeof time, "%.6f", sim::to_millis(call.at));
  std::string line = std::string(time) + " " + std::string(static_cast<std::size_t>(call.depth) * 2, ' ') + call.name +
                     "(" + call.arguments + ")";
  if (call.status != host_hal::kNoStatus) line += " -> " + hal_status_name(call.status);
  if (!call.value.empty()) line += " -> " + call.value;
  if (!call.caller.empty()) line += " from " + call.caller;
  return line;
}

}  // namespace session
