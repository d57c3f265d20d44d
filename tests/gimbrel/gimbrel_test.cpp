// The joystick module on the simulated transmitter board: which reading each
// axis queue takes from ADC1, the truncated moving average over the last 20
// ready readings, the scaling of both axes, and what a conversion that never
// completes does to its axis and to the other one.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Gimbrel.h"
#include "tests/support/talvik_fixture.hpp"

namespace {

constexpr int kAxisChannel[2] = {9, 8};  // axis 0 on PB1, axis 1 on PB0

// The queues by their names, so that a mix-up in P shows.
SqQuecu* const kQueue[2] = {&Gimbrel_ADC_Value_0, &Gimbrel_ADC_Value_1};

class GimbrelTest : public TalvikTest {
 protected:
  void SetUp() override {
    bring_up();
    GimbrelInit();
  }

  // Puts the stick at (raw0, raw1) and takes one raw reading of both axes.
  void read_raw(std::uint16_t raw0, std::uint16_t raw1) {
    board_.joystick().set(0, raw0);
    board_.joystick().set(1, raw1);
    Gimbrel_ADC_GetValue();
  }

  // As the main loop does: one reading of both axes, scaled.
  void read_scaled(std::uint16_t raw0, std::uint16_t raw1) {
    board_.joystick().set(0, raw0);
    board_.joystick().set(1, raw1);
    Gimbrel_GetValue();
  }

  // The next conversion of `channel` (counted from 0 since power-on) never ends.
  void stall_next_conversion(int channel) {
    board_.faults().adc_stalls.push_back(
        {static_cast<std::uint8_t>(channel), sim::IndexPattern::only(board_.adc_conversions(channel))});
  }
};

TEST_F(GimbrelTest, EachPassConvertsChannel9ThenChannel8AndPowersTheAdcDown) {
  for (std::uint64_t pass = 1; pass <= 3; ++pass) {
    read_scaled(1000, 3000);
    EXPECT_EQ(board_.adc_conversions(9), pass);
    EXPECT_EQ(board_.adc_conversions(8), pass);
    EXPECT_FALSE(board_.adc_powered());
    EXPECT_EQ(board_.adc_next_rank(), 0);
  }
  EXPECT_TRUE(board_.diagnostics().empty());
}

// Initialisation empties both queues whatever they held: from power-on, after
// a few readings, and after the slots have wrapped. The next reading is then
// the whole average of its axis.
TEST_F(GimbrelTest, FirstReadingAfterInitIsTheMean) {
  for (const int earlier_passes : {0, 3, 25}) {
    SCOPED_TRACE(testing::Message() << earlier_passes << " passes before init");
    for (int i = 0; i < earlier_passes; ++i)
      read_raw(static_cast<std::uint16_t>(4000 - i), static_cast<std::uint16_t>(i));
    GimbrelInit();

    read_raw(1234, 3001);
    EXPECT_EQ(kQueue[0]->size, 1);
    EXPECT_EQ(kQueue[1]->size, 1);
    EXPECT_EQ(kQueue[0]->data[0], 1234u);
    EXPECT_EQ(kQueue[1]->data[0], 3001u);
    EXPECT_EQ(Gimbrel_Value[0], 1234.0f);
    EXPECT_EQ(Gimbrel_Value[1], 3001.0f);
  }
}

TEST_F(GimbrelTest, MeanIsTruncatedToAnInteger) {
  struct Case {
    std::vector<std::uint16_t> readings;
    float mean;
  };
  const std::vector<Case> cases = {
      {{1, 2}, 1.0f},
      {{4095, 4094}, 4094.0f},
      {{0, 0, 1}, 0.0f},
      {{2, 3, 3}, 2.0f},
      {std::vector<std::uint16_t>(19, 4095), 4095.0f},
      {std::vector<std::uint16_t>(20, 4095), 4095.0f},  // largest sum, 81900
      {{4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095,
        4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4094},
       4094.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.readings.size() << " readings, mean " << c.mean);
    GimbrelInit();
    for (const std::uint16_t raw : c.readings) read_raw(raw, raw);
    EXPECT_EQ(Gimbrel_Value[0], c.mean);
    EXPECT_EQ(Gimbrel_Value[1], c.mean);
  }
}

TEST_F(GimbrelTest, TheAverageCoversOnlyTheLastTwentyReadings) {
  for (int i = 0; i < 20; ++i) read_scaled(1000, 2048);
  EXPECT_EQ(Gimbrel_Value[0], -51.171875f);  // mean 1000
  EXPECT_EQ(Gimbrel_Value[1], 0.0f);

  read_scaled(3000, 2048);
  EXPECT_EQ(Gimbrel_Value[0], -46.2890625f);  // mean (19 * 1000 + 3000) / 20 = 1100
  EXPECT_EQ(Gimbrel_Value[1], 0.0f);
}

// Reading k (from 1) of an axis lands in slot (k - 1) mod 20: the 21st
// replaces slot 0, the 22nd slot 1, and so on round the slots, each slot
// holding the newest reading that landed there.
TEST_F(GimbrelTest, ReadingsCycleThroughTheTwentySlots) {
  std::vector<std::uint32_t> history[2];
  for (int k = 1; k <= 45; ++k) {
    SCOPED_TRACE(testing::Message() << "reading " << k);
    const auto raw0 = static_cast<std::uint16_t>(100 + 3 * k);
    const auto raw1 = static_cast<std::uint16_t>(4000 - 7 * k);
    read_raw(raw0, raw1);
    history[0].push_back(raw0);
    history[1].push_back(raw1);

    for (int axis = 0; axis < 2; ++axis) {
      const std::vector<std::uint32_t>& seen = history[axis];
      const std::size_t held = seen.size() < 20 ? seen.size() : 20;
      ASSERT_EQ(kQueue[axis]->size, held) << "axis " << axis;
      std::uint32_t sum = 0;
      for (std::size_t slot = 0; slot < held; ++slot) {
        // The newest reading whose arrival index is congruent to `slot`.
        std::size_t index = slot + (seen.size() - 1 - slot) / 20 * 20;
        ASSERT_EQ(kQueue[axis]->data[slot], seen[index]) << "axis " << axis << " slot " << slot;
        sum += seen[index];
      }
      // NOLINTNEXTLINE(bugprone-integer-division): the module's mean is truncated to an integer on purpose
      EXPECT_EQ(Gimbrel_Value[axis], static_cast<float>(sum / held)) << "axis " << axis;
    }
  }
}

TEST_F(GimbrelTest, MeansScaleToTheRangeOfEachAxis) {
  struct Case {
    std::uint16_t raw;
    float axis0;
    float axis1;
  };
  const Case cases[] = {
      {0, -100.0f, -200.0f},
      {1, -99.951171875f, -199.90234375f},
      {1000, -51.171875f, -102.34375f},
      {2047, -0.048828125f, -0.09765625f},
      {2048, 0.0f, 0.0f},
      {4095, 99.951171875f, 199.90234375f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "raw " << c.raw);
    GimbrelInit();
    read_scaled(c.raw, c.raw);
    EXPECT_EQ(Gimbrel_Value[0], c.axis0);
    EXPECT_EQ(Gimbrel_Value[1], c.axis1);
  }
}

// A conversion that does not finish is waited for 10 ms of tick, then its
// reading is skipped: that axis keeps the readings it had and its mean is
// taken from them, while the other axis takes its reading as usual. The
// stalled channel's next conversion works again.
TEST_F(GimbrelTest, AConversionThatNeverEndsSkipsOnlyItsAxis) {
  for (const int stalled : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "axis " << stalled << " stalls");
    const int ready = 1 - stalled;
    GimbrelInit();
    read_raw(1000, 3000);
    const SqQuecu stalled_before = *kQueue[stalled];

    stall_next_conversion(kAxisChannel[stalled]);
    const sim::SimTime start = board_.now();
    read_raw(1003, 3003);
    const sim::SimTime waited = board_.now() - start;
    EXPECT_GE(waited, 10 * sim::kPicosPerMilli);
    EXPECT_LT(waited, 12 * sim::kPicosPerMilli);

    EXPECT_EQ(kQueue[stalled]->size, stalled_before.size);
    EXPECT_EQ(kQueue[stalled]->rear, stalled_before.rear);
    EXPECT_EQ(kQueue[stalled]->data[1], stalled_before.data[1]);
    EXPECT_EQ(kQueue[ready]->size, 2);
    const float first[2] = {1000.0f, 3000.0f};
    const float both[2] = {1001.0f, 3001.0f};  // (1000 + 1003) / 2, (3000 + 3003) / 2
    EXPECT_EQ(Gimbrel_Value[stalled], first[stalled]);
    EXPECT_EQ(Gimbrel_Value[ready], both[ready]);
    EXPECT_FALSE(board_.adc_powered());

    read_raw(1006, 3006);
    EXPECT_EQ(kQueue[stalled]->size, 2);
    EXPECT_EQ(kQueue[ready]->size, 3);
  }
}

// An axis that has had no ready reading since init reads as a centred stick,
// 0.0, until its first reading arrives, which is then its whole mean.
TEST_F(GimbrelTest, AnAxisWithoutReadingsReadsCentred) {
  struct Case {
    bool stall0;
    bool stall1;
  };
  const Case cases[] = {{true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stalled axes: " << c.stall0 << c.stall1);
    GimbrelInit();
    if (c.stall0) stall_next_conversion(kAxisChannel[0]);
    if (c.stall1) stall_next_conversion(kAxisChannel[1]);
    read_scaled(0, 4095);
    EXPECT_EQ(Gimbrel_Value[0], c.stall0 ? 0.0f : -100.0f);
    EXPECT_EQ(Gimbrel_Value[1], c.stall1 ? 0.0f : 199.90234375f);

    read_raw(10, 20);
    EXPECT_EQ(Gimbrel_Value[0], c.stall0 ? 10.0f : 5.0f);
    EXPECT_EQ(Gimbrel_Value[1], c.stall1 ? 20.0f : 2057.0f);  // (4095 + 20) / 2
  }
}

}  // namespace
