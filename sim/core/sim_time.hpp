// Simulated time: picoseconds since power-on in a 64-bit count (213 days).
// Picoseconds make every clock period of both boards an exact count at the
// tick boundaries: a 1 ms tick is 10^9 ps whatever core clock counts it.
#pragma once

#include <cstdint>

namespace sim {

using SimTime = std::uint64_t;

constexpr SimTime kPicosPerNano = 1'000;
constexpr SimTime kPicosPerMicro = 1'000'000;
constexpr SimTime kPicosPerMilli = 1'000'000'000;
constexpr SimTime kPicosPerSecond = 1'000'000'000'000;

// Duration of `cycles` periods of a clock at `hz`, rounded to the nearest
// picosecond. Exact whenever hz divides cycles x 10^12.
constexpr SimTime cycles_to_time(std::uint64_t cycles, std::uint64_t hz) {
  // Split to keep cycles * 10^12 from overflowing for long counts.
  const std::uint64_t whole = cycles / hz;
  const std::uint64_t rest = cycles % hz;
  return whole * kPicosPerSecond + (rest * kPicosPerSecond + hz / 2) / hz;
}

constexpr double to_seconds(SimTime t) { return static_cast<double>(t) / static_cast<double>(kPicosPerSecond); }
constexpr double to_millis(SimTime t) { return static_cast<double>(t) / static_cast<double>(kPicosPerMilli); }

}  // namespace sim
