/*
 * Turns code addresses into the names reports show, and cuts the current stack down to the
 * firmware's frames. Four lists steer this, filled through the registering functions and read at
 * each lookup, so a registration affects only later reports. The location is taken from the call
 * stack, which in turn names each frame through host_function_at().
 */
#include "sim/machine/function_names.hpp"

#include <algorithm>
#include <utility>

#include "sim/machine/function_names_platform.hpp"

namespace sim {
namespace {

// A local static is built on first use, so registering works even from another file's static
// initialiser.
std::vector<std::pair<std::string, std::string>>& shown_names() {
  static std::vector<std::pair<std::string, std::string>> names;
  return names;
}

std::vector<std::string>& simulator_parts() {
  static std::vector<std::string> parts{"sim::"};
  return parts;
}

std::vector<std::string>& left_out_prefixes() {
  static std::vector<std::string> prefixes;
  return prefixes;
}

std::vector<std::string>& not_locations() {
  static std::vector<std::string> prefixes;
  return prefixes;
}

void add_once(std::vector<std::string>& list, std::string entry) {
  if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(std::move(entry));
}

// Parameter types are cut off first: draw(sim::Pin) is tested as draw and stays firmware.
bool simulator_code(const std::string& name) {
  const std::string qualified = name.substr(0, name.find('('));
  if (name.starts_with("std::")) return true;
  return std::any_of(simulator_parts().begin(), simulator_parts().end(),
                     [&](const std::string& part) { return qualified.find(part) != std::string::npos; });
}

bool starts_with_any(const std::string& name, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& prefix) { return name.starts_with(prefix); });
}

}  // namespace

std::string host_function_at(const void* code) {
  std::string name = platform::function_at(code);
  // The first match wins, so a second registration of the same symbol has no effect.
  for (const auto& [named, shown] : shown_names()) {
    if (name == named) return shown;
  }
  return name;
}

void show_function_as(std::string symbol, std::string name) {
  shown_names().emplace_back(std::move(symbol), std::move(name));
}

void count_as_simulator(std::string part) { add_once(simulator_parts(), std::move(part)); }

void leave_out_of_call_stacks(std::string prefix) { add_once(left_out_prefixes(), std::move(prefix)); }

// Walks outward and starts over at each simulator frame, so what remains at main lies outside the
// outermost of them. If main is not among the 64 addresses, the result is empty.
std::vector<std::string> firmware_call_stack() {
  void* frames[64];
  const int depth = platform::return_addresses(frames, 64);
  std::vector<std::string> inner_first;
  for (int i = 0; i < depth; ++i) {
    // A return address points after the call; one byte back is inside it.
    std::string name = host_function_at(static_cast<const char*>(frames[i]) - 1);
    if (name == "main") {
      inner_first.push_back(name);
      return {inner_first.rbegin(), inner_first.rend()};
    }
    if (name.empty()) name.push_back('?');
    if (simulator_code(name)) {
      inner_first.clear();  // the simulator's frames lie inside the firmware's
      continue;
    }
    if (starts_with_any(name, left_out_prefixes())) continue;
    // A run of unnamed frames shows as one "?", even with left-out frames between them.
    if (name == "?" && !inner_first.empty() && inner_first.back() == "?") continue;
    inner_first.push_back(name);
  }
  return {};  // not on a firmware stack that reaches main
}

void leave_out_of_locations(std::string prefix) { add_once(not_locations(), std::move(prefix)); }

std::string firmware_location() {
  const std::vector<std::string> stack = firmware_call_stack();
  // The stack has main first, so the search runs from its end.
  const auto inner = std::find_if(stack.rbegin(), stack.rend(),
                                  [](const std::string& name) { return !starts_with_any(name, not_locations()); });
  return inner != stack.rend() ? *inner : "?";
}

}  // namespace sim
