#include "tests/support/talvik_fixture.hpp"

namespace {

TEST_F(TalvikTest, PowersOnThroughTheResetVectorIntoTheMainLoop) {
  power_on();
  const auto stop = board_.run_for(50 * sim::kPicosPerMilli);
  EXPECT_EQ(stop.reason, sim::StopReason::kTime);
  EXPECT_FALSE(stop.interrupts_masked);
  EXPECT_EQ(SystemCoreClock, 72'000'000u);
}

}  // namespace
