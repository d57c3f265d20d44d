// The C++ names behind mangled ones, by the C++ ABI's demangler: for every
// platform whose library has one (glibc's, emscripten's).
#include <cxxabi.h>

#include <cstdlib>

#include "sim/machine/function_names_platform.hpp"

namespace sim::platform {

std::string demangled(const std::string& symbol) {
  if (!symbol.starts_with("_Z")) return symbol;
  int status = 0;
  char* readable = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
  std::string name = status == 0 && readable != nullptr ? readable : symbol;
  std::free(readable);
  return name;
}

}  // namespace sim::platform
