// Naming functions where the platform offers no way: no function has a name
// and no stack can be walked, so reports say "?" and show no call stack.
#include "sim/machine/function_names_platform.hpp"

namespace sim::platform {

std::string function_at(const void*) { return {}; }

int return_addresses(void**, int) { return 0; }

std::optional<Variable> variable_named(const std::string&) { return std::nullopt; }

std::string demangled(const std::string& symbol) { return symbol; }

}  // namespace sim::platform
