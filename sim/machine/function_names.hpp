// Names of the host program's functions, for reports that say where the
// firmware stands: the function that holds an address, and the firmware's
// part of the current call stack. The host build exports the firmware's
// symbols, so its functions can be named; code the program cannot name
// shows as "?".
#pragma once

#include <string>
#include <vector>

// The address the current function returns to, to name its caller later;
// null where the platform has no code addresses (WebAssembly), where the
// caller is named from firmware_location() instead.
#if defined(__EMSCRIPTEN__)
#define RC_CALLER_ADDRESS() static_cast<const void*>(nullptr)
#else
#define RC_CALLER_ADDRESS() static_cast<const void*>(__builtin_return_address(0))
#endif

namespace sim {

// The name of the host function that holds `code`, demangled, with the host
// build's renamed main given back its name; empty when no exported function
// of the program covers the address.
std::string host_function_at(const void* code);
// Reports show the function `symbol` (as demangled) under `name`: the host
// build's glue renames the firmware's entry point, for one.
void show_function_as(std::string symbol, std::string name);

// The firmware's functions on the current thread's stack, main first: the
// frames from main inward up to the simulator's own code; empty when the
// stack does not reach main. The simulator's code is that of namespace sim,
// of the standard library, and of whatever count_as_simulator names.
std::vector<std::string> firmware_call_stack();
// Code whose qualified name holds `part` ("host_hal::") is the simulator's:
// a call stack starts again outside it.
void count_as_simulator(std::string part);
// Frames whose name starts with `prefix` ("__wrap_") are left out of call
// stacks.
void leave_out_of_call_stacks(std::string prefix);

// Where the firmware stands: the innermost function of firmware_call_stack()
// whose name does not start with what leave_out_of_locations names (the
// register seam); "?" where none can be named.
std::string firmware_location();
void leave_out_of_locations(std::string prefix);

}  // namespace sim
