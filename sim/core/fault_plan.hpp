// Faults a simulated board can be told to show: the hardware failures a user
// meets on a real board (a crystal that never starts, a conversion that never
// ends, a bus clock that stops), chosen before power-on or added during a
// run. The chip models act them out, on every CPU that runs the firmware.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Which occurrences of a counted event a fault hits, counting from 0:
// `first`, then every `every`-th after it, `count` times (0 = without end).
struct IndexPattern {
  std::uint64_t first = 0;
  std::uint64_t every = 1;
  std::uint64_t count = 1;

  static IndexPattern only(std::uint64_t index) { return {index, 1, 1}; }
  static IndexPattern from(std::uint64_t index) { return {index, 1, 0}; }
  static IndexPattern periodic(std::uint64_t first, std::uint64_t every) { return {first, every, 0}; }

  bool matches(std::uint64_t index) const {
    if (index < first) return false;
    const std::uint64_t step = every == 0 ? 1 : every;
    const std::uint64_t offset = index - first;
    if (offset % step != 0) return false;
    return count == 0 || offset / step < count;
  }
};

// Conversions of one ADC channel, counted from 0 since power-on, that never
// complete (the end-of-conversion flag stays clear).
struct AdcStall {
  std::uint8_t channel = 0;
  IndexPattern conversions;
};

// The SPI clock stops in the middle of a byte, counted from 0 since
// power-on, as when the peripheral's bus clock is cut: that byte never
// finishes, BSY stays set, and the bytes written after it wait in the
// transmit buffer for ever.
struct SpiStall {
  std::uint64_t byte = 0;
};

struct FaultPlan {
  bool crystal_missing = false;  // the HSE crystal never starts oscillating
  bool hsi_missing = false;      // the internal oscillator never reports ready
  std::vector<AdcStall> adc_stalls;
  std::optional<SpiStall> spi_stall;
};

}  // namespace sim
