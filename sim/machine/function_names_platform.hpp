// What naming functions needs of the platform: the symbol that holds an
// address, the return addresses on the stack, a data symbol's place and
// size, and the C++ names behind mangled ones. The build picks one
// implementation: function_names_glibc.cpp (dladdr and backtrace),
// function_names_web.cpp (the browser's stack trace and a table of the
// firmware's variables written at build time), both with the C++ ABI's
// demangler (function_names_cxxabi.cpp), or function_names_none.cpp, which
// names nothing, where the platform has no way (reports then show "?").
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace sim::platform {

// The demangled name of the program's exported function that holds `code`;
// empty where none does.
std::string function_at(const void* code);

// The return addresses on the current thread's stack, innermost first, up to
// `capacity` of them; how many were written.
int return_addresses(void** addresses, int capacity);

// The program's exported variable `symbol`: where it is and its size in
// bytes; nothing when the program exports no variable of that name.
struct Variable {
  const void* address = nullptr;
  std::size_t size = 0;
};
std::optional<Variable> variable_named(const std::string& symbol);

// `symbol` as C++ source names it ("Lumbrix::Draw(int)" for a mangled
// name); a name that is not mangled comes back as it is.
std::string demangled(const std::string& symbol);

}  // namespace sim::platform
