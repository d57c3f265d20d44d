// The glyph marquee, run as it runs on the transmitter: on the simulated
// board's firmware thread, from a reset body that brings the board up,
// creates the driver and hands the thread to the marquee for good. The run
// stops after chosen steps (each step is one full refresh) to look at the
// frame buffer and the panel: what each step shifts, when each glyph comes,
// the gap, the period, inverted cells, and arguments past their limits.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "Lumbrix.h"
#include "LumbrixGlyphs.h"
#include "sim/render/glass.hpp"
#include "tests/lumbrix/frame.hpp"
#include "tests/support/talvik_fixture.hpp"

namespace {

using namespace lumbrix_test;  // the frame helpers of every driver test

constexpr std::uint64_t kCreateTransfers = 1076;  // reset, set-up and the first clear
constexpr std::uint64_t kStepTransfers = 8 * (3 + 128);
constexpr std::size_t kBandTop = 3;  // the glyphs' rows 24..39 are pages 3 and 4
constexpr std::size_t kBandBottom = 4;

struct MarqueeSetup {
  std::uint8_t num = 1;
  std::uint8_t space = 0;
  std::uint8_t mode = 1;
  bool busy_start = false;  // fill the whole store before the marquee starts
};

// The marquee's arguments for the next power-on. They live outside the
// firmware's RAM, which power-on restores.
MarqueeSetup g_setup;

class LumbrixMarquee : public TalvikTest {
 protected:
  // The reset body: main's bring-up, the driver, then the marquee.
  static void marquee_reset() {
    bring_up();
    Create_OLED();
    if (g_setup.busy_start) load_frame_buffer(busy_frame());
    ABS_OLED_ScrollDisplay(g_setup.num, g_setup.space, g_setup.mode);
  }

  void start(const MarqueeSetup& setup) {
    g_setup = setup;
    std::array<sim::Handler, 59> vectors = vectors_;
    vectors[sim::kResetVector] = &marquee_reset;
    board_.power_on(vectors);
    step_ = 0;
  }

  // Runs on until `step` marquee steps are done: stopped right after the
  // last byte of that step's refresh, before the next step draws anything.
  void run_to_step(std::uint64_t step) {
    ASSERT_GE(step, step_);
    const std::uint64_t target = kCreateTransfers + step * kStepTransfers;
    sim::Budget budget;
    budget.stop_when = [this, target] { return board_.wires().total_spi_bytes() >= target; };
    const sim::StopInfo stop = board_.run(budget);
    ASSERT_EQ(stop.reason, sim::StopReason::kCondition) << "step " << step;
    ASSERT_EQ(board_.wires().total_spi_bytes(), target);
    step_ = step;
  }

  // The 16 columns from `first` in the glyph band, as glyph bytes: the top
  // band's 16 bytes, then the bottom band's.
  static std::array<std::uint8_t, 32> band_cell(std::size_t first) {
    std::array<std::uint8_t, 32> cell{};
    for (std::size_t c = 0; c < 16; ++c) {
      cell[c] = ABS_OLED_GRAM[first + c][kBandTop];
      cell[16 + c] = ABS_OLED_GRAM[first + c][kBandBottom];
    }
    return cell;
  }

  static std::array<std::uint8_t, 32> glyph(int g, bool inverted = false) {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < 32; ++i) bytes[i] = static_cast<std::uint8_t>(inverted ? ~Hzk1[g][i] : Hzk1[g][i]);
    return bytes;
  }

  static std::array<std::uint8_t, 32> filled(std::uint8_t value) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(value);
    return bytes;
  }

  // The panel shows the visible columns of the frame buffer.
  ::testing::AssertionResult panel_shows_frame_buffer() const {
    for (int c = 0; c < 128; ++c) {
      for (int p = 0; p < 8; ++p) {
        if (board_.panel().ram(p, c) != ABS_OLED_GRAM[c][p]) {
          return ::testing::AssertionFailure() << "panel RAM [" << c << "][" << p << "] differs";
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::uint64_t step_ = 0;
};

// A glyph drawn after d steps is in columns 127..142 after step d + 1.
constexpr std::size_t kEntered = 127;
// ... and wholly on screen, in columns 112..127, after step d + 16.
constexpr std::size_t kOnScreen = 112;

TEST_F(LumbrixMarquee, FirstStepShiftsTheWholeStoreLeftAndKeepsColumn143) {
  start({.num = 3, .space = 2, .mode = 1, .busy_start = true});
  run_to_step(1);
  const Frame before = busy_frame();
  const Frame after = frame_buffer();
  Frame expected = before;
  // Glyph 0 was drawn into 128..143, rows 24..39, before the shift.
  for (std::size_t c = 0; c < 16; ++c) {
    expected[128 + c][kBandTop] = Hzk1[0][c];
    expected[128 + c][kBandBottom] = Hzk1[0][16 + c];
  }
  Frame shifted = expected;
  for (std::size_t c = 1; c < ABS_OLED_COLUMNS; ++c) shifted[c - 1] = expected[c];
  EXPECT_TRUE(same_frame(after, shifted));
  // All eight pages moved, not only the glyph band, and the last column kept its bytes.
  for (std::size_t p = 0; p < 8; ++p) {
    EXPECT_EQ(after[0][p], before[1][p]) << "page " << p;
    EXPECT_EQ(after[143][p], expected[143][p]) << "page " << p;
    EXPECT_EQ(after[142][p], after[143][p]) << "page " << p;
  }
  EXPECT_TRUE(panel_shows_frame_buffer());
}

TEST_F(LumbrixMarquee, ThreeGlyphsAndTwoSpacesRepeatEvery80Steps) {
  start({.num = 3, .space = 2, .mode = 1});
  // Which glyph entered at step d + 1 (-1: the gap, nothing drawn at d).
  struct Entry {
    std::uint64_t drawn_after;
    int glyph;
  };
  const Entry entries[] = {{0, 0},  {16, 1}, {32, 2},  {48, -1},  {64, -1},
                           {80, 0}, {96, 1}, {112, 2}, {128, -1}, {160, 0}};
  std::vector<Frame> frames(1, frame_buffer());
  std::size_t next = 0;
  for (std::uint64_t step = 1; step <= 320; ++step) {
    run_to_step(step);
    frames.push_back(frame_buffer());
    ASSERT_TRUE(panel_shows_frame_buffer()) << "step " << step;
    // Only the glyph band is ever drawn.
    for (std::size_t c = 0; c < ABS_OLED_COLUMNS; ++c) {
      for (const std::size_t p : {0, 1, 2, 5, 6, 7}) ASSERT_EQ(ABS_OLED_GRAM[c][p], 0) << "step " << step;
    }
    if (next < std::size(entries) && step == entries[next].drawn_after + 1) {
      const int g = entries[next].glyph;
      EXPECT_EQ(band_cell(kEntered), g < 0 ? filled(0) : glyph(g)) << "step " << step;
      ++next;
    }
    if (step >= 16 && step % 16 == 0) {
      // Wholly on screen: glyph 0, 1, 2, gap, gap, ...
      const int slot = static_cast<int>((step - 16) / 16 % 5);
      EXPECT_EQ(band_cell(kOnScreen), slot < 3 ? glyph(slot) : filled(0)) << "step " << step;
    }
  }
  EXPECT_EQ(next, std::size(entries));
  // Once the first picture has left the screen, every frame comes back 80
  // steps later and not sooner at a glyph's pitch.
  for (std::size_t s = 144; s + 80 < frames.size(); ++s) {
    ASSERT_TRUE(same_frame(frames[s + 80], frames[s])) << "step " << s;
    ASSERT_FALSE(same_frame(frames[s + 16], frames[s])) << "step " << s;
  }
}

TEST_F(LumbrixMarquee, OneGlyphWithoutSpaceFillsTheBandWithCopies) {
  start({.num = 1, .space = 0, .mode = 1});
  for (const std::uint64_t step : {1, 17, 33}) {
    run_to_step(step);
    EXPECT_EQ(band_cell(kEntered), glyph(0)) << "step " << step;
  }
  for (const std::uint64_t step : {128, 144, 160}) {
    run_to_step(step);
    // Eight copies side by side on the screen; the off-screen columns hold
    // copies of the last glyph's empty right column until the next glyph.
    Frame expected{};
    for (std::size_t copy = 0; copy < 8; ++copy) {
      for (std::size_t c = 0; c < 16; ++c) {
        expected[16 * copy + c][kBandTop] = Hzk1[0][c];
        expected[16 * copy + c][kBandBottom] = Hzk1[0][16 + c];
      }
    }
    EXPECT_TRUE(same_frame(frame_buffer(), expected)) << "step " << step;
  }
}

TEST_F(LumbrixMarquee, InvertedGlyphsAndALitGapOnTheGlass) {
  start({.num = 3, .space = 2, .mode = 0});
  run_to_step(48);
  EXPECT_EQ(band_cell(kOnScreen), glyph(2, true));
  EXPECT_EQ(band_cell(kOnScreen - 16), glyph(1, true));
  run_to_step(80);
  // The gap, 32 columns so far, is lit in rows 24..39 only.
  const sim::GlassFrame glass = sim::capture(board_.panel());
  for (int x = 96; x < 128; ++x) {
    for (int y = 0; y < 64; ++y) {
      ASSERT_EQ(glass.at(x, y) != 0, y >= 24 && y < 40) << "(" << x << ", " << y << ")\n" << sim::render_text(glass);
    }
  }
  EXPECT_EQ(band_cell(kOnScreen - 32), glyph(2, true));
  run_to_step(96);
  EXPECT_EQ(band_cell(kOnScreen), glyph(0, true));
}

TEST_F(LumbrixMarquee, GapsPastTheEightBitCountAreSixteenColumnsPerSpace) {
  for (const std::uint8_t space : {20, 255}) {
    SCOPED_TRACE(::testing::Message() << "space " << int{space});
    const std::uint64_t period = 16U * (1U + space);
    start({.num = 1, .space = space, .mode = 1});
    run_to_step(1);
    EXPECT_EQ(band_cell(kEntered), glyph(0));
    run_to_step(period);
    EXPECT_TRUE(same_frame(frame_buffer(), Frame{})) << "the glyph has left and the gap is still passing";
    run_to_step(period + 1);
    EXPECT_EQ(band_cell(kEntered), glyph(0)) << "glyph 0 comes again after " << period << " steps";
    run_to_step(period + 16);
    EXPECT_EQ(band_cell(kOnScreen), glyph(0));
    board_.power_off();
  }
}

TEST_F(LumbrixMarquee, GlyphCountsPastTheirLimitsRunAsOneAndEleven) {
  // num 0 runs as 1: glyph 0 every 32 steps with one space, nothing between.
  start({.num = 0, .space = 1, .mode = 1});
  run_to_step(1);
  EXPECT_EQ(band_cell(kEntered), glyph(0));
  run_to_step(17);
  EXPECT_EQ(band_cell(kEntered), filled(0));
  run_to_step(33);
  EXPECT_EQ(band_cell(kEntered), glyph(0));
  board_.power_off();

  // num 12 runs as 11, the glyphs there are: glyph 10 is the last before the
  // gap, and the sequence repeats every 16 x (11 + 1) steps.
  start({.num = 12, .space = 1, .mode = 0});
  for (int g = 0; g < 11; ++g) {
    run_to_step(16U * static_cast<unsigned>(g) + 1U);
    EXPECT_EQ(band_cell(kEntered), glyph(g, true)) << "glyph " << g;
  }
  run_to_step(177);
  EXPECT_EQ(band_cell(kEntered), filled(0xFF)) << "the gap, lit in mode 0";
  run_to_step(193);
  EXPECT_EQ(band_cell(kEntered), glyph(0, true));
}

}  // namespace
