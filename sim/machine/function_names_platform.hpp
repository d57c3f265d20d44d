// What naming functions needs of the platform: the symbol that holds an
// address and the return addresses on the stack. The build picks one
// implementation: function_names_glibc.cpp (dladdr, backtrace and the C++
// ABI's demangler), or function_names_none.cpp, which names nothing, where
// the platform has no way (reports then show "?").
#pragma once

#include <string>

namespace sim::platform {

// The demangled name of the program's exported function that holds `code`;
// empty where none does.
std::string function_at(const void* code);

// The return addresses on the current thread's stack, innermost first, up to
// `capacity` of them; how many were written.
int return_addresses(void** addresses, int capacity);

}  // namespace sim::platform
