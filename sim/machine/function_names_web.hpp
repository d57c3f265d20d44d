// The web build's table of the firmware's variables, written at build time
// (tools/web/firmware_variables.py), for a program that cannot look its own
// symbols up.
#pragma once

#include <cstddef>

namespace sim::platform {

struct KnownVariable {
  const char* name;
  const void* address;
  std::size_t size;
};
extern const KnownVariable kFirmwareVariables[];
extern const std::size_t kFirmwareVariableCount;

}  // namespace sim::platform
