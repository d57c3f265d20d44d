// The clock records of both chip models printed by name and in MHz, so a
// test can compare a whole clock tree in one expectation and a failure says
// which bus is off.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <utility>

#include "sim/chips/stm32f1/rcc.hpp"
#include "sim/chips/stm32f4/rcc.hpp"

namespace test_support {

inline void print_clocks(std::ostream* os, std::initializer_list<std::pair<const char*, std::uint32_t>> clocks) {
  const char* separator = "";
  for (const auto& [name, hz] : clocks) {
    *os << separator << name << ' ' << hz / 1'000'000u << '.' << (hz % 1'000'000u) / 1'000u << " MHz";
    separator = ", ";
  }
}

}  // namespace test_support

namespace chips::stm32f1 {
inline void PrintTo(const Rcc::Clocks& c, std::ostream* os) {
  test_support::print_clocks(
      os, {{"SYSCLK", c.sysclk}, {"HCLK", c.hclk}, {"PCLK1", c.pclk1}, {"PCLK2", c.pclk2}, {"ADCCLK", c.adcclk}});
}
}  // namespace chips::stm32f1

namespace chips::stm32f4 {
inline void PrintTo(const Rcc::Clocks& c, std::ostream* os) {
  test_support::print_clocks(os, {{"SYSCLK", c.sysclk}, {"HCLK", c.hclk}, {"PCLK1", c.pclk1}, {"PCLK2", c.pclk2}});
}
}  // namespace chips::stm32f4
