// The panel controls on the wires and on the glass: the command bytes of
// inverse video, the 180-degree turn and display off and on, each sent as a
// command with D/C low, nothing for arguments other than 0 and 1, the frame
// buffer left alone, and what a person sees on the simulated module.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Lumbrix.h"
#include "sim/render/glass.hpp"
#include "tests/lumbrix/frame.hpp"
#include "tests/support/talvik_fixture.hpp"

namespace {

using namespace lumbrix_test;  // the frame helpers of every driver test

constexpr std::uint16_t kDcPin = 0x1000;  // PB12

// Lit pixels of the glass, row-major.
using Glass = std::vector<bool>;

class LumbrixControls : public TalvikTest {
 protected:
  void SetUp() override {
    bring_up();
    Create_OLED();
    board_.wires().clear();
  }

  Glass glass() const {
    const sim::GlassFrame frame = sim::capture(board_.panel());
    Glass lit;
    for (const std::uint8_t level : frame.level) lit.push_back(level != 0);
    return lit;
  }

  std::string glass_text() const { return "\n" + sim::render_text(sim::capture(board_.panel())); }

  // The panel RAM as the visible part of a frame.
  Frame panel_ram() const {
    Frame ram{};
    for (std::size_t c = 0; c < 128; ++c) {
      for (std::size_t p = 0; p < 8; ++p) ram[c][p] = board_.panel().ram(static_cast<int>(p), static_cast<int>(c));
    }
    return ram;
  }
};

Glass inverted(Glass glass) {
  glass.flip();
  return glass;
}

Glass turned(const Glass& glass) {
  Glass out(glass.size());
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x)
      out[static_cast<std::size_t>(y * 128 + x)] = glass[static_cast<std::size_t>((63 - y) * 128 + 127 - x)];
  }
  return out;
}

TEST_F(LumbrixControls, EachControlSendsItsCommandsWithDcLowAndNothingElse) {
  struct Case {
    const char* call;
    std::function<void()> control;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases{
      {"ColorTurn(0)", [] { ABS_OLED_ColorTurn(0); }, {0xA6}},
      {"ColorTurn(1)", [] { ABS_OLED_ColorTurn(1); }, {0xA7}},
      {"ColorTurn(2)", [] { ABS_OLED_ColorTurn(2); }, {}},
      {"ColorTurn(255)", [] { ABS_OLED_ColorTurn(255); }, {}},
      {"DisplayTurn(0)", [] { ABS_OLED_DisplayTurn(0); }, {0xC8, 0xA1}},
      {"DisplayTurn(1)", [] { ABS_OLED_DisplayTurn(1); }, {0xC0, 0xA0}},
      {"DisplayTurn(2)", [] { ABS_OLED_DisplayTurn(2); }, {}},
      {"DisplayTurn(128)", [] { ABS_OLED_DisplayTurn(128); }, {}},
      {"DisPlay_Off()", [] { ABS_OLED_DisPlay_Off(); }, {0x8D, 0x10, 0xAE}},
      {"DisPlay_On()", [] { ABS_OLED_DisPlay_On(); }, {0x8D, 0x14, 0xAF}},
  };
  const Frame drawn = busy_frame();
  load_frame_buffer(drawn);
  ABS_OLED_Refresh();
  const Frame ram = panel_ram();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    board_.wires().clear();
    c.control();
    // Every byte is a command: D/C written low right before it.
    std::vector<std::uint8_t> sent;
    const std::vector<sim::WireEvent> events = board_.wires().events();
    for (std::size_t i = 0; i < events.size(); ++i) {
      const sim::WireEvent& e = events[i];
      if (e.kind != sim::WireEvent::Kind::kSpiByte) continue;
      sent.push_back(e.value);
      EXPECT_EQ(e.dc, 0) << "byte " << sent.size();
      ASSERT_GE(i, 1U);
      EXPECT_EQ(events[i - 1].kind, sim::WireEvent::Kind::kPinWrite);
      EXPECT_EQ(events[i - 1].pins, kDcPin);
      EXPECT_EQ(events[i - 1].level, 0);
    }
    EXPECT_EQ(sent, c.bytes);
    EXPECT_EQ(events.size(), 2 * c.bytes.size()) << "only D/C writes and the command bytes";
    EXPECT_TRUE(same_frame(frame_buffer(), drawn));
    EXPECT_TRUE(same_frame(panel_ram(), ram));
  }
  EXPECT_EQ(board_.panel().counters().unknown_commands, 0U);
}

TEST_F(LumbrixControls, GlassShowsInverseVideoTheTurnAndOffAndOn) {
  // Something that reads differently turned round: the large glyph at the
  // top-left and a line towards the bottom-right.
  ABS_OLED_ShowChinese(4, 2, 0, 32, 1);
  ABS_OLED_DrawLine(60, 10, 120, 60, 1);
  ABS_OLED_Refresh();
  const Glass upright = glass();
  const Frame drawn = frame_buffer();
  ASSERT_NE(upright, Glass(upright.size(), false));
  ASSERT_NE(turned(upright), upright);

  ABS_OLED_ColorTurn(1);
  EXPECT_EQ(glass(), inverted(upright)) << glass_text();
  ABS_OLED_DisplayTurn(1);
  EXPECT_EQ(glass(), inverted(turned(upright))) << glass_text();
  ABS_OLED_ColorTurn(0);
  EXPECT_EQ(glass(), turned(upright)) << glass_text();
  ABS_OLED_DisplayTurn(0);
  EXPECT_EQ(glass(), upright) << glass_text();

  ABS_OLED_DisPlay_Off();
  EXPECT_EQ(glass(), Glass(upright.size(), false)) << glass_text();
  ABS_OLED_ColorTurn(1);  // inverse video does not light a switched-off panel
  EXPECT_EQ(glass(), Glass(upright.size(), false)) << glass_text();
  ABS_OLED_DisPlay_On();
  EXPECT_EQ(glass(), inverted(upright)) << glass_text();
  ABS_OLED_ColorTurn(0);
  EXPECT_EQ(glass(), upright) << glass_text();
  EXPECT_TRUE(same_frame(frame_buffer(), drawn));
}

}  // namespace
