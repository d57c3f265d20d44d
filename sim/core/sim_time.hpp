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
// picosecond. Exact whenever hz divides cycles x 10^12. The product is taken
// in 128 bits: the remainder of a second at 72 MHz times 10^12 already
// passes 2^64 (from 18,446,745 cycles on), and so would a whole count of an
// hour. Counts whose duration does not fit the 64-bit picosecond range
// saturate at its end rather than wrap.
constexpr SimTime cycles_to_time(std::uint64_t cycles, std::uint64_t hz) {
  using Wide = unsigned __int128;
  if (hz == 0) return ~SimTime{0};
  const Wide picos = (Wide{cycles} * kPicosPerSecond + hz / 2) / hz;
  return picos > Wide{~SimTime{0}} ? ~SimTime{0} : static_cast<SimTime>(picos);
}

// The number of whole periods of a clock at `hz` that have begun by time `t`
// (rounded down): the inverse of cycles_to_time for exact counts.
constexpr std::uint64_t time_to_cycles(SimTime t, std::uint64_t hz) {
  using Wide = unsigned __int128;
  return static_cast<std::uint64_t>(Wide{t} * hz / kPicosPerSecond);
}

// The first cycle count whose duration reaches `t`: the count at which a
// run that must last `t` ends (rounded up).
constexpr std::uint64_t cycles_until(SimTime t, std::uint64_t hz) {
  using Wide = unsigned __int128;
  return static_cast<std::uint64_t>((Wide{t} * hz + kPicosPerSecond - 1) / kPicosPerSecond);
}

constexpr double to_seconds(SimTime t) { return static_cast<double>(t) / static_cast<double>(kPicosPerSecond); }
constexpr double to_millis(SimTime t) { return static_cast<double>(t) / static_cast<double>(kPicosPerMilli); }

}  // namespace sim
