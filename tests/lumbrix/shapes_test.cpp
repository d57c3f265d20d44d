// Lines and circles in the frame buffer: the exact pixel sets of the line
// stepper (the end point left out, swapped ends differing) and of the
// octant-mirrored circle for the radii whose shapes differ, the modes, the
// zero radius, and circles whose mirror points fall off the store.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "Lumbrix.h"
#include "tests/lumbrix/frame.hpp"
#include "tests/support/talvik_fixture.hpp"

namespace {

using namespace lumbrix_test;  // the frame helpers of every driver test

using Pixels = std::set<std::pair<int, int>>;

using LumbrixShapes = TalvikTest;

// `base` with `pixels` set (or cleared).
Frame with_pixels(Frame base, const Pixels& pixels, bool on) {
  for (const auto& [x, y] : pixels) set_pixel(base, x, y, on);
  return base;
}

// ------------------------------------------------------------------- lines --

struct LineCase {
  std::uint8_t x1, y1, x2, y2;
  Pixels pixels;
};

const std::vector<LineCase>& line_cases() {
  static const std::vector<LineCase> kCases{
      {5, 5, 5, 5, {{5, 5}}},
      {0, 0, 4, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {4, 0, 0, 0, {{4, 0}, {3, 0}, {2, 0}, {1, 0}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 1}, {1, 1}}},
      {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
      {0, 4, 0, 0, {{0, 4}, {0, 3}, {0, 2}, {0, 1}}},
      {0, 4, 4, 2, {{0, 4}, {1, 4}, {2, 3}, {3, 3}}},
      // Into the off-screen columns, which are ordinary store columns.
      {125,
       63,
       143,
       63,
       {{125, 63},
        {126, 63},
        {127, 63},
        {128, 63},
        {129, 63},
        {130, 63},
        {131, 63},
        {132, 63},
        {133, 63},
        {134, 63},
        {135, 63},
        {136, 63},
        {137, 63},
        {138, 63},
        {139, 63},
        {140, 63},
        {141, 63},
        {142, 63}}},
  };
  return kCases;
}

TEST_F(LumbrixShapes, LineSetsExactlyItsPixelsWithoutTheEndPoint) {
  for (const LineCase& c : line_cases()) {
    for (const std::uint8_t mode : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "(" << int{c.x1} << ", " << int{c.y1} << ") to (" << int{c.x2} << ", "
                                        << int{c.y2} << ") mode " << int{mode});
      load_frame_buffer(Frame{});
      ABS_OLED_DrawLine(c.x1, c.y1, c.x2, c.y2, mode);
      EXPECT_TRUE(same_frame(frame_buffer(), with_pixels(Frame{}, c.pixels, true)));
    }
  }
}

TEST_F(LumbrixShapes, LineWithModeZeroClearsExactlyThoseSamePixels) {
  const Frame lit = uniform_frame(0xFF);
  for (const LineCase& c : line_cases()) {
    SCOPED_TRACE(::testing::Message() << "(" << int{c.x1} << ", " << int{c.y1} << ") to (" << int{c.x2} << ", "
                                      << int{c.y2} << ")");
    load_frame_buffer(lit);
    ABS_OLED_DrawLine(c.x1, c.y1, c.x2, c.y2, 0);
    EXPECT_TRUE(same_frame(frame_buffer(), with_pixels(lit, c.pixels, false)));
  }
}

TEST_F(LumbrixShapes, LongLineHasOnePixelPerStepAlongItsMajorAxis) {
  // From the bottom-left corner of the screen to the top-right one of the
  // store: 143 columns, 63 rows, so 143 pixels, one in each column 0..142.
  load_frame_buffer(Frame{});
  ABS_OLED_DrawLine(0, 63, 143, 0, 1);
  const Frame drawn = frame_buffer();
  int total = 0;
  for (int x = 0; x < ABS_OLED_COLUMNS; ++x) {
    int in_column = 0;
    for (int y = 0; y < 64; ++y) in_column += pixel(drawn, x, y) ? 1 : 0;
    EXPECT_EQ(in_column, x < 143 ? 1 : 0) << "column " << x;
    total += in_column;
  }
  EXPECT_EQ(total, 143);
  EXPECT_TRUE(pixel(drawn, 0, 63));
}

// ----------------------------------------------------------------- circles --

struct CircleCase {
  std::uint8_t r;
  std::vector<std::pair<int, int>> octant;  // (a, b) points visited
  std::size_t distinct;
};

const std::vector<CircleCase>& circle_cases() {
  static const std::vector<CircleCase> kCases{
      {1, {{0, 1}}, 4},
      {2, {{0, 2}}, 4},
      {3, {{0, 3}}, 4},
      {4, {{0, 4}, {0, 3}, {1, 3}, {2, 3}}, 24},
      {5, {{0, 5}, {0, 4}, {1, 4}, {2, 4}, {3, 4}}, 32},
      {7, {{0, 7}, {0, 6}, {1, 6}, {2, 6}, {3, 6}, {3, 5}, {4, 5}}, 48},
      {8, {{0, 8}, {0, 7}, {1, 7}, {2, 7}, {3, 7}, {3, 6}, {4, 6}, {5, 6}}, 56},
  };
  return kCases;
}

// The eight mirror images of each octant point around (x, y), as the point
// rule receives them: each coordinate taken modulo 256.
Pixels mirrored(int x, int y, const std::vector<std::pair<int, int>>& octant) {
  Pixels pixels;
  for (const auto& [a, b] : octant) {
    for (const auto& [dx, dy] : {std::pair{a, -b}, {-a, -b}, {-a, b}, {a, b}, {b, a}, {b, -a}, {-b, -a}, {-b, a}}) {
      pixels.insert({(x + dx + 256) % 256, (y + dy + 256) % 256});
    }
  }
  return pixels;
}

TEST_F(LumbrixShapes, CircleSetsTheMirroredOctantAndNothingElse) {
  for (const CircleCase& c : circle_cases()) {
    SCOPED_TRACE(::testing::Message() << "radius " << int{c.r});
    const Pixels pixels = mirrored(20, 20, c.octant);
    ASSERT_EQ(pixels.size(), c.distinct);
    EXPECT_EQ(pixels.count({20, 20}), 0U) << "the centre is never part of the outline";

    const Frame base = busy_frame();
    load_frame_buffer(base);
    ABS_OLED_DrawCircle(20, 20, c.r);
    EXPECT_TRUE(same_frame(frame_buffer(), with_pixels(base, pixels, true)));
    // Drawn on an empty store the set is exact, centre included.
    load_frame_buffer(Frame{});
    ABS_OLED_DrawCircle(20, 20, c.r);
    EXPECT_TRUE(same_frame(frame_buffer(), with_pixels(Frame{}, pixels, true)));
    // Drawing it again changes nothing.
    ABS_OLED_DrawCircle(20, 20, c.r);
    EXPECT_TRUE(same_frame(frame_buffer(), with_pixels(Frame{}, pixels, true)));
  }
}

TEST_F(LumbrixShapes, RadiusFiveHasDoubleAxisExtremesAndTheSteppedShoulder) {
  load_frame_buffer(Frame{});
  ABS_OLED_DrawCircle(20, 20, 5);
  const Frame drawn = frame_buffer();
  for (const auto& [x, y] : {std::pair{20, 15}, {20, 16}, {23, 16}, {24, 17}, {15, 20}, {16, 20}, {25, 20}, {24, 20}}) {
    EXPECT_TRUE(pixel(drawn, x, y)) << "(" << x << ", " << y << ")";
  }
  EXPECT_FALSE(pixel(drawn, 20, 20));
}

TEST_F(LumbrixShapes, ZeroRadiusReturnsWithoutDrawing) {
  const Frame base = busy_frame();
  load_frame_buffer(base);
  ABS_OLED_DrawCircle(20, 20, 0);
  ABS_OLED_DrawCircle(0, 0, 0);
  EXPECT_TRUE(same_frame(frame_buffer(), base));
}

TEST_F(LumbrixShapes, MirrorPointsOffTheStoreAreDroppedTheRestDrawn) {
  // Near the top-left corner x - b and y - b fall below 0 and wrap to 25x;
  // at the bottom-right they pass row 63 and column 143.
  struct Case {
    std::uint8_t x, y;
  };
  const CircleCase& r8 = circle_cases().back();
  for (const Case& c : {Case{2, 3}, Case{140, 61}, Case{130, 1}}) {
    SCOPED_TRACE(::testing::Message() << "centre (" << int{c.x} << ", " << int{c.y} << ")");
    Pixels inside;
    for (const auto& p : mirrored(c.x, c.y, r8.octant)) {
      if (p.first < ABS_OLED_COLUMNS && p.second < 64) inside.insert(p);
    }
    ASSERT_FALSE(inside.empty());
    ASSERT_LT(inside.size(), r8.distinct);
    load_frame_buffer(Frame{});
    ABS_OLED_DrawCircle(c.x, c.y, r8.r);
    EXPECT_TRUE(same_frame(frame_buffer(), with_pixels(Frame{}, inside, true)));
  }
}

}  // namespace
