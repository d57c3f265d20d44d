// The HAL call record of the host build. Programs that want it (the
// simulators, for --trace and failure reports) link the HAL's entry points
// wrapped (ld --wrap): each wrapper times the real call, names its caller and
// hands the call to the board's HAL record (host/board_record.hpp), whose
// fault plan may answer in its place. The backend and the firmware carry no
// hook; a program without the wrappers runs exactly as before.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>

#include "host/board_record.hpp"
#include "host/hal_record.hpp"
#include "platform_hal.h"
#include "sim/machine/function_names.hpp"
#include "sim/machine/machine.hpp"

namespace host_hal {

// Reports leave the wrappers out of the firmware's call stacks: a wrapper is
// the HAL call seen twice, and the record's own code is the simulator's.
// Each wrapper file calls it once, at start-up.
inline bool name_wrapper_frames() {
  sim::count_as_simulator("host_hal::");
  sim::leave_out_of_call_stacks("__wrap_");
  return true;
}

// Records a call that goes to the trace or failed. Out of line: the common
// call neither traces nor fails.
[[gnu::noinline, gnu::cold]] inline void finish_record(const char* name, const void* from, sim::SimTime at, int depth,
                                                       std::string arguments, int status, std::string value) {
  auto& machine = sim::Machine::active();
  HalCall record;
  record.name = name;
  record.arguments = std::move(arguments);
  record.status = status;
  record.value = std::move(value);
  record.at = at;
  record.returned_at = machine.now();
  record.caller = from != nullptr ? sim::host_function_at(from) : sim::firmware_location();
  // A handler that ends in a jump to the HAL leaves the exception entry as the return address.
  if (record.caller.find("sim::") != std::string::npos) record.caller = "exception entry";
  record.depth = depth;
  board_record().calls().record(record);
}

// Runs `call`, the real entry point, with `args` and records it. `format`
// formats the arguments and is asked only when the call goes to the trace or
// failed. `from` is the wrapper's return address: inside the calling
// function. The arguments travel as themselves, not in a closure: a closure
// handed to an out-of-line path would be stored on every call.
template <typename Result, typename... Params>
[[gnu::noinline]] Result traced_to_log(sim::Machine& machine, const char* name, const void* from,
                                       std::string (*format)(Params...), Result (*call)(Params...),
                                       std::type_identity_t<Params>... args) {
  auto& log = board_record().calls();
  // The arguments as they were at entry: the call may change what they point to.
  std::string at_entry = format(args...);
  const sim::SimTime at = machine.now();
  const int depth = log.enter();
  if constexpr (std::is_void_v<Result>) {
    call(args...);
    log.leave();
    finish_record(name, from, at, depth, std::move(at_entry), kNoStatus, {});
  } else {
    const Result result = call(args...);
    log.leave();
    if constexpr (std::is_same_v<Result, HAL_StatusTypeDef>) {
      finish_record(name, from, at, depth, std::move(at_entry), static_cast<int>(result), {});
    } else {
      finish_record(name, from, at, depth, std::move(at_entry), kNoStatus, std::to_string(result));
    }
    return result;
  }
}

// A call that is not traced and failed goes to the record all the same,
// its arguments as they are on return.
template <typename... Params>
[[gnu::noinline, gnu::cold]] void record_failure(const char* name, const void* from, sim::SimTime at, int depth,
                                                 HAL_StatusTypeDef status, std::string (*format)(Params...),
                                                 std::type_identity_t<Params>... args) {
  finish_record(name, from, at, depth, format(args...), static_cast<int>(status), {});
}

// A refresh of the panel is a thousand pin writes and transfers, so a call
// that is not traced and succeeds costs a depth count and nothing else.
// Always in its wrapper, on every compiler: a report looks for the
// firmware's frames below the simulator's, and this is no frame of its own.
template <typename Result, typename... Params>
[[gnu::always_inline]] inline Result traced(const char* name, const void* from, std::string (*format)(Params...),
                                            Result (*call)(Params...), std::type_identity_t<Params>... args) {
  auto& machine = sim::Machine::active();
  auto& log = board_record().calls();
  if (log.tracing()) [[unlikely]]
    return traced_to_log(machine, name, from, format, call, args...);
  const sim::SimTime at = machine.now();
  const int depth = log.enter();
  if constexpr (std::is_void_v<Result>) {
    call(args...);
    log.leave();
  } else {
    const Result result = call(args...);
    log.leave();
    if constexpr (std::is_same_v<Result, HAL_StatusTypeDef>) {
      if (result != HAL_OK) [[unlikely]]
        record_failure(name, from, at, depth, result, format, args...);
    }
    return result;
  }
}

// The status a failing initialisation call returns instead of running, when
// the fault plan picks this occurrence of it.
inline std::optional<HAL_StatusTypeDef> injected_failure(InitCall call) {
  HalRecord& record = board_record();
  const std::uint32_t occurrence = record.next_occurrence(call);
  const auto& failure = record.faults().init_failure;
  if (failure && failure->call == call && failure->occurrence == occurrence) {
    return static_cast<HAL_StatusTypeDef>(failure->status);
  }
  return std::nullopt;
}

// The bus clock request as the configuration record shows it: the same
// fields on both chips.
template <typename ClkInit>
std::string clock_request(const ClkInit* c, std::uint32_t latency) {
  if (c == nullptr) return "HAL_RCC_ClockConfig null";
  char text[128];
  std::snprintf(text, sizeof text, "HAL_RCC_ClockConfig type 0x%X SYSCLK %u AHB 0x%X APB1 0x%X APB2 0x%X latency %u",
                static_cast<unsigned>(c->ClockType), static_cast<unsigned>(c->SYSCLKSource),
                static_cast<unsigned>(c->AHBCLKDivider), static_cast<unsigned>(c->APB1CLKDivider),
                static_cast<unsigned>(c->APB2CLKDivider), static_cast<unsigned>(latency));
  return text;
}

inline std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace host_hal

// `(a, b)` as `, a, b`, and `()` as nothing: the arguments after others.
#define HOST_HAL_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

// Declares __real_NAME and defines __wrap_NAME around it. `BEFORE` runs
// first, inside the record of the call, and may return in place of the real
// call.
#define HOST_HAL_WRAP(Result, NAME, PARAMS, ARGS, FORMAT, BEFORE)                                         \
  extern "C" Result __real_##NAME PARAMS;                                                                 \
  namespace {                                                                                             \
  std::string format_##NAME PARAMS { FORMAT; }                                                            \
  [[gnu::always_inline]] inline Result call_##NAME PARAMS {                                               \
    BEFORE;                                                                                               \
    return __real_##NAME ARGS;                                                                            \
  }                                                                                                       \
  }                                                                                                       \
  extern "C" Result __wrap_##NAME PARAMS {                                                                \
    return host_hal::traced(#NAME, RC_CALLER_ADDRESS(), &format_##NAME, &call_##NAME HOST_HAL_ARGS ARGS); \
  }

#define HOST_HAL_TRACED(Result, NAME, PARAMS, ARGS, FORMAT) HOST_HAL_WRAP(Result, NAME, PARAMS, ARGS, FORMAT, )

// A set-up call that no fault makes fail: the request goes to the board's
// configuration record (`CONFIGURATION` gives its text), then the real call
// runs.
#define HOST_HAL_CONFIGURING(Result, NAME, PARAMS, ARGS, CONFIGURATION, FORMAT) \
  HOST_HAL_WRAP(Result, NAME, PARAMS, ARGS, FORMAT,                             \
                sim::Machine::active().trace(([&]() -> std::string { CONFIGURATION; })()))

// The same for an initialisation call that a fault can make fail: after the
// configuration record, the fault plan may answer in place of the real call.
#define HOST_HAL_FAULTABLE(NAME, CALL, PARAMS, ARGS, CONFIGURATION, FORMAT)                \
  HOST_HAL_WRAP(HAL_StatusTypeDef, NAME, PARAMS, ARGS, FORMAT,                             \
                sim::Machine::active().trace(([&]() -> std::string { CONFIGURATION; })()); \
                if (const auto failure = host_hal::injected_failure(CALL)) return *failure)

// HAL_RCC_ClockConfig, wrapped the same way for both chips.
#define HOST_HAL_CLOCK_CONFIG_WRAPPED                                                                                  \
  HOST_HAL_FAULTABLE(                                                                                                  \
      HAL_RCC_ClockConfig, host_hal::InitCall::kClockConfig, (RCC_ClkInitTypeDef * c, uint32_t latency), (c, latency), \
      return host_hal::clock_request(c, latency), if (c == nullptr) return "null";                                     \
      return "type " + host_hal::hex(c->ClockType) + ", SYSCLK " + std::to_string(c->SYSCLKSource) + ", AHB " +        \
             host_hal::hex(c->AHBCLKDivider) + ", APB1 " + host_hal::hex(c->APB1CLKDivider) + ", APB2 " +              \
             host_hal::hex(c->APB2CLKDivider) + ", latency " + std::to_string(latency))
