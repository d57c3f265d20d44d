// Naming functions in WebAssembly (emscripten): code has no addresses a
// program can read, but the browser's stack trace names the wasm functions
// on the stack (the engine keeps its function names). Each name met gets a
// number, handed out as its "address"; variables come from the table the
// build writes (function_names_web.hpp).
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/machine/function_names_platform.hpp"
#include "sim/machine/function_names_web.hpp"

namespace {

// The names of the wasm functions on the stack, innermost first, one a line,
// in memory the caller frees. Chromium writes a frame as
//   at NAME (http://host/engine.wasm:wasm-function[12]:0x34)
// (or wasm://wasm/... where the module has no address), with NAME
// demangled, and Firefox as NAME@...wasm-function[12]...
// clang-format off
EM_JS(char*, rc_stack_function_names, (), {
  const limit = Error.stackTraceLimit;
  Error.stackTraceLimit = 200;
  const stack = new Error().stack || "";
  Error.stackTraceLimit = limit;
  const names = [];
  for (const line of stack.split("\n")) {
    const code = line.indexOf(":wasm-function[");
    if (code < 0) continue;
    const chromium = line.lastIndexOf(" (", code);
    const at = line.indexOf("at ");
    let name = "";
    if (chromium > 0 && at >= 0 && at < chromium) {
      name = line.substring(at + 3, chromium);
    } else if (line.indexOf("@") > 0) {
      name = line.substring(0, line.indexOf("@"));
    }
    if (name.startsWith("$")) name = name.substring(1);
    if (name) names.push(name);
  }
  const text = names.join("\n");
  const bytes = lengthBytesUTF8(text) + 1;
  const ptr = _malloc(bytes);
  stringToUTF8(text, ptr, bytes);
  return ptr;
});
// clang-format on

constexpr std::uintptr_t kNameStep = 16;  // an "address" and the byte before it name the same function

std::vector<std::string>& names() {
  static std::vector<std::string> known;
  return known;
}

void* address_of(const std::string& name) {
  static std::map<std::string, std::uintptr_t> numbers;
  auto [at, added] = numbers.try_emplace(name, names().size() + 1);
  if (added) names().push_back(name);
  return reinterpret_cast<void*>(at->second * kNameStep + kNameStep / 2);
}

}  // namespace

namespace sim::platform {

std::string function_at(const void* code) {
  const std::uintptr_t number = reinterpret_cast<std::uintptr_t>(code) / kNameStep;
  if (number == 0 || number > names().size()) return {};
  return demangled(names()[number - 1]);
}

int return_addresses(void** addresses, int capacity) {
  char* text = rc_stack_function_names();
  int count = 0;
  std::string_view rest = text;
  bool first = true;  // this function's own frame
  while (!rest.empty() && count < capacity) {
    const auto end = rest.find('\n');
    const std::string_view name = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (std::exchange(first, false)) continue;
    addresses[count++] = address_of(std::string(name));
  }
  std::free(text);
  return count;
}

std::optional<Variable> variable_named(const std::string& symbol) {
  for (std::size_t i = 0; i < kFirmwareVariableCount; ++i) {
    if (symbol == kFirmwareVariables[i].name)
      return Variable{kFirmwareVariables[i].address, kFirmwareVariables[i].size};
  }
  return std::nullopt;
}

}  // namespace sim::platform
