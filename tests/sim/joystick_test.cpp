#include "sim/devices/joystick.hpp"

#include <gtest/gtest.h>

namespace {

using sim::Joystick;
using sim::kPicosPerMilli;

TEST(Joystick, StartsCentredAndHoldsFixedPositions) {
  Joystick stick;
  EXPECT_EQ(stick.raw(0, 0), 2048);
  EXPECT_EQ(stick.raw(1, 0), 2048);
  stick.set(0, 0);
  stick.set(1, 5000);  // beyond the 12-bit range: held at full scale
  EXPECT_EQ(stick.raw(0, 123), 0);
  EXPECT_EQ(stick.raw(1, 123), 4095);
}

TEST(Joystick, ScriptStepsOrGlidesBetweenPoints) {
  Joystick stick;
  const std::vector<Joystick::Point> points{{10 * kPicosPerMilli, {1000, 0}}, {20 * kPicosPerMilli, {3000, 4095}}};
  stick.set_script(points, Joystick::Motion::kStep);
  EXPECT_EQ(stick.raw(0, 0), 1000);  // before the first point: the first point
  EXPECT_EQ(stick.raw(0, 15 * kPicosPerMilli), 1000);
  EXPECT_EQ(stick.raw(0, 20 * kPicosPerMilli), 3000);
  EXPECT_EQ(stick.raw(1, 99 * kPicosPerMilli), 4095);  // after the last: the last

  stick.set_script(points, Joystick::Motion::kGlide);
  EXPECT_EQ(stick.raw(0, 15 * kPicosPerMilli), 2000);
  EXPECT_EQ(stick.raw(1, 15 * kPicosPerMilli), 2048);  // 2047.5 rounds up
}

TEST(Joystick, SettingAnAxisDropsTheScriptAndKeepsTheOtherAxis) {
  Joystick stick;
  stick.set_script({{0, {100, 200}}}, Joystick::Motion::kStep);
  stick.set(0, 7);
  EXPECT_EQ(stick.raw(0, 0), 7);
  EXPECT_EQ(stick.raw(1, 0), 200);
}

}  // namespace
