// A 32-bit word as the reports write addresses and register values:
// "0x" and eight upper-case hex digits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace base {

inline std::string hex_word(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace base
