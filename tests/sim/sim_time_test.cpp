// Conversions between clock cycles and simulated time (picoseconds) at the
// points where 64-bit arithmetic on cycles x 10^12 would overflow, at the
// tick boundaries of the boards' clocks, and over hours.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/core/sim_time.hpp"

namespace {

using sim::cycles_to_time;
using sim::kPicosPerMilli;
using sim::kPicosPerSecond;

// 2^64 / 10^12 = 18,446,744.07...: the first remainder of a second whose
// product with 10^12 no longer fits 64 bits is 18,446,745 cycles.
constexpr std::uint64_t kLastSafe = 18'446'744;

struct Conversion {
  std::uint64_t cycles, hz;
  sim::SimTime time;
};

TEST(SimTimeTest, CyclesToTimeIsExactWhereTheProductPassesSixtyFourBits) {
  const Conversion cases[] = {
      // Around the overflow at 72 MHz: 1 cycle is 13888.88... ps.
      {kLastSafe, 72'000'000, 256'204'777'778},  // 256.2 ms: where the clock used to run backwards
      {kLastSafe + 1, 72'000'000, 256'204'791'667},
      {72'000'000 + kLastSafe + 1, 72'000'000, kPicosPerSecond + 256'204'791'667},
      // Exact tick boundaries: 1 ms of each board clock.
      {8'000, 8'000'000, kPicosPerMilli},
      {16'000, 16'000'000, kPicosPerMilli},
      {36'000, 36'000'000, kPicosPerMilli},
      {72'000, 72'000'000, kPicosPerMilli},
      {72'000'000 - 1, 72'000'000, kPicosPerSecond - 13'889},
      // Hours of simulated time at 72 MHz and at the fastest clock of either part family.
      {3 * 3600ull * 72'000'000, 72'000'000, 3 * 3600 * kPicosPerSecond},
      {24 * 3600ull * 200'000'000 + 1, 200'000'000, 24 * 3600 * kPicosPerSecond + 5'000},
      // The end of the 64-bit picosecond range (213 days) saturates rather than wraps.
      {~std::uint64_t{0}, 8'000'000, ~sim::SimTime{0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cycles_to_time(c.cycles, c.hz), c.time) << c.cycles << " cycles at " << c.hz << " Hz";
}

TEST(SimTimeTest, TimeOnlyMovesForwardAcrossTheOldWrap) {
  sim::SimTime previous = 0;
  for (std::uint64_t cycles = kLastSafe - 1000; cycles < kLastSafe + 1000; ++cycles) {
    const sim::SimTime t = cycles_to_time(cycles, 72'000'000);
    ASSERT_GT(t, previous) << cycles;
    previous = t;
  }
}

TEST(SimTimeTest, CyclesUntilIsTheFirstCountReachingTheTime) {
  for (const std::uint64_t hz : {8'000'000ull, 16'000'000ull, 36'000'000ull, 72'000'000ull, 200'000'000ull}) {
    for (const sim::SimTime t :
         {sim::SimTime{1}, kPicosPerMilli, 256 * kPicosPerMilli + 1, 3600 * kPicosPerSecond + 7}) {
      const std::uint64_t c = sim::cycles_until(t, hz);
      EXPECT_GE(cycles_to_time(c, hz), t) << hz << " Hz, " << t << " ps";
      EXPECT_LT(cycles_to_time(c - 1, hz), t) << hz << " Hz, " << t << " ps";
      EXPECT_EQ(sim::time_to_cycles(cycles_to_time(c, hz), hz), c) << hz;
    }
  }
}

}  // namespace
