// The SSD1306 model as the firmware meets it: reset handling, the command
// decoder, RAM addressing, and what the glass shows for each display setting.
#include "sim/devices/ssd1306.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/render/glass.hpp"
#include "tests/support/panel_set_up_state.hpp"

namespace {

using sim::Ssd1306;
using Bytes = std::vector<std::uint8_t>;
using Mode = Ssd1306::AddressingMode;
using Pixel = std::pair<int, int>;  // glass x, y

using test_support::kPanelSetUp;

class PanelTest : public ::testing::Test {
 protected:
  void reset_pulse() {
    panel.set_reset_line(false);
    panel.set_reset_line(true);
  }
  void commands(const Bytes& bytes) { panel.receive(bytes, false); }
  void data(const Bytes& bytes) { panel.receive(bytes, true); }
  void initialise() {
    reset_pulse();
    commands(Bytes(kPanelSetUp.begin(), kPanelSetUp.end()));
  }
  int nonzero_ram_bytes() const {
    int count = 0;
    for (int page = 0; page < Ssd1306::kPages; ++page) {
      for (int column = 0; column < Ssd1306::kColumns; ++column) count += panel.ram(page, column) != 0 ? 1 : 0;
    }
    return count;
  }
  std::set<Pixel> lit_pixels() const {
    std::set<Pixel> lit;
    for (int y = 0; y < Ssd1306::kRows; ++y) {
      for (int x = 0; x < Ssd1306::kColumns; ++x) {
        if (panel.lit(x, y)) lit.insert({x, y});
      }
    }
    return lit;
  }

  Ssd1306 panel;
};

TEST_F(PanelTest, InitialisationStreamSetsUpThePanel) {
  initialise();
  const Ssd1306::State& s = panel.state();
  test_support::expect_panel_set_up(s);
  EXPECT_EQ(s.page, 0);
  EXPECT_EQ(s.column, 0);
  EXPECT_EQ(panel.counters().bytes_received, kPanelSetUp.size());
  EXPECT_EQ(panel.counters().bytes_ignored_in_reset, 0u);
  EXPECT_EQ(panel.counters().unknown_commands, 0u);
  EXPECT_EQ(panel.brightness(), 255);
  EXPECT_TRUE(lit_pixels().empty());  // RAM is still zero from power-up
}

TEST_F(PanelTest, PageAddressedWriteAppearsUprightOnTheGlass) {
  initialise();
  commands({0xB2, 0x04, 0x11});  // page 2 (rows 16..23), column 0x14
  data({0x01, 0x02, 0x03});      // row 16; row 17; rows 16 and 17

  EXPECT_EQ(panel.ram(2, 20), 0x01);
  EXPECT_EQ(lit_pixels(), (std::set<Pixel>{{20, 16}, {21, 17}, {22, 16}, {22, 17}}));

  // Text line 8 covers glass rows 16 and 17.
  std::string expected;
  for (int line = 0; line < 32; ++line) {
    expected += line == 8 ? std::string(20, ' ') + "\u2580\u2584\u2588" + std::string(105, ' ') : std::string(128, ' ');
    expected += '\n';
  }
  EXPECT_EQ(sim::render_text(sim::capture(panel)), expected);
}

TEST_F(PanelTest, IgnoresEveryByteUntilFirstReleased) {
  data({0xFF});
  commands({0xAF, 0xA5});
  EXPECT_TRUE(panel.held_in_reset());
  EXPECT_EQ(panel.counters().bytes_received, 3u);
  EXPECT_EQ(panel.counters().bytes_ignored_in_reset, 3u);
  EXPECT_EQ(panel.ram(0, 0), 0);
  EXPECT_EQ(panel.state(), Ssd1306::State{});

  // Taking RES# high for the first time is the release: no low phase needed.
  panel.set_reset_line(true);
  EXPECT_FALSE(panel.held_in_reset());
  commands({0x81, 0x40});
  EXPECT_EQ(panel.state().contrast, 0x40);
}

TEST_F(PanelTest, ResetRestoresPowerOnRegistersAndKeepsRam) {
  initialise();
  commands({0xA7, 0x20, 0x01, 0x21, 0x10, 0x20, 0x22, 0x02, 0x05, 0x26, 0x00, 0x00, 0x00, 0x07, 0x00, 0xFF, 0x2F});
  data({0x5A});
  ASSERT_EQ(panel.ram(2, 0x10), 0x5A);

  panel.set_reset_line(false);
  data({0xFF});
  commands({0xAF});
  EXPECT_EQ(panel.counters().bytes_ignored_in_reset, 2u);
  EXPECT_FALSE(panel.lit(0x10, 17));  // held in reset: the glass is dark

  panel.set_reset_line(true);
  EXPECT_EQ(panel.state(), Ssd1306::State{});
  EXPECT_EQ(panel.ram(2, 0x10), 0x5A);
  EXPECT_EQ(nonzero_ram_bytes(), 1);  // the byte sent in reset did not land
  EXPECT_EQ(panel.brightness(), 0);   // display off after reset
}

TEST_F(PanelTest, ResetDropsAHalfReceivedCommand) {
  reset_pulse();
  commands({0x81});  // contrast, argument still to come
  reset_pulse();
  commands({0xA7});  // a command again, not the contrast value
  EXPECT_TRUE(panel.state().inverse);
  EXPECT_EQ(panel.state().contrast, 0x7F);
}

TEST_F(PanelTest, OnlyARisingEdgeRestartsTheController) {
  reset_pulse();
  commands({0x81, 0x33});
  panel.set_reset_line(true);  // already high: no edge
  EXPECT_EQ(panel.state().contrast, 0x33);
}

TEST_F(PanelTest, PowerOnClearsRamAndHoldsTheController) {
  initialise();
  data({0xFF});
  panel.power_on();
  EXPECT_TRUE(panel.held_in_reset());
  EXPECT_EQ(panel.ram(0, 0), 0);
  EXPECT_EQ(panel.counters().bytes_received, 0u);
  commands({0xAF});
  EXPECT_FALSE(panel.state().display_on);
}

TEST_F(PanelTest, ArgumentsAreTakenAsArgumentsNotCommands) {
  // Argument values chosen to be valid commands themselves.
  struct Case {
    const char* name;
    Bytes bytes;
    Ssd1306::State expected;
  };
  const auto with = [](auto change) {
    Ssd1306::State s;
    change(s);
    return s;
  };
  const std::vector<Case> cases{
      {"contrast", {0x81, 0xAF}, with([](auto& s) { s.contrast = 0xAF; })},
      {"offset masked to six bits", {0xD3, 0xA7}, with([](auto& s) { s.display_offset = 0x27; })},
      {"column range", {0x21, 0x2F, 0xA5}, with([](auto& s) {
         s.column_start = s.column = 0x2F;
         s.column_end = 0x25;
       })},
      {"page range", {0x22, 0xB3, 0xC8}, with([](auto& s) {
         s.page_start = s.page = 3;
         s.page_end = 0;
       })},
      {"right scroll set-up", {0x26, 0x00, 0x00, 0x00, 0x07, 0x00, 0xFF}, Ssd1306::State{}},
      {"left scroll set-up", {0x27, 0x00, 0x01, 0x05, 0x03, 0x00, 0xFF}, Ssd1306::State{}},
      {"vertical and right scroll set-up", {0x29, 0x00, 0x00, 0x00, 0x07, 0x41}, Ssd1306::State{}},
      {"vertical and left scroll set-up", {0x2A, 0x00, 0x02, 0x00, 0x07, 0xAF}, Ssd1306::State{}},
      {"vertical scroll area", {0xA3, 0x04, 0x30}, Ssd1306::State{}},
      {"mux ratio 16", {0xA8, 0x0F}, with([](auto& s) { s.multiplex = 16; })},
      {"mux ratio below 16 ignored", {0xA8, 0x0E}, Ssd1306::State{}},
      {"addressing mode 3 ignored", {0x20, 0x03}, Ssd1306::State{}},
      {"vertical addressing", {0x20, 0x01}, with([](auto& s) { s.addressing_mode = Mode::kVertical; })},
      {"charge pump takes bit 2", {0x8D, 0x14, 0x8D, 0x10, 0x8D, 0x04}, with([](auto& s) { s.charge_pump = true; })},
      {"upper column nibble has three bits", {0x0A, 0x1F}, with([](auto& s) { s.column = 0x7A; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel.power_on();
    reset_pulse();
    commands(c.bytes);
    EXPECT_EQ(panel.state(), c.expected);
    EXPECT_EQ(panel.counters().unknown_commands, 0u);
  }
}

TEST_F(PanelTest, ScrollingIsRecordedAndUnknownBytesCounted) {
  reset_pulse();
  commands({0x26, 0x00, 0x00, 0x00, 0x07, 0x00, 0xFF, 0x2F});
  EXPECT_TRUE(panel.scrolling_active());
  commands({0x2E});
  EXPECT_FALSE(panel.scrolling_active());

  commands({0xA2, 0xFF, 0x23, 0xC1, 0xE3});  // four outside the command set, then a NOP
  EXPECT_EQ(panel.counters().unknown_commands, 4u);
  EXPECT_EQ(panel.state(), Ssd1306::State{});
}

TEST_F(PanelTest, DataAdvancesThePointerAsTheAddressingModeSays) {
  struct Case {
    const char* name;
    Bytes set_up;
    std::vector<Pixel> writes;  // (page, column) each successive data byte lands on
  };
  const std::vector<Case> cases{
      {"page mode wraps the column within the page", {0xB3, 0x0E, 0x17}, {{3, 126}, {3, 127}, {3, 0}, {3, 1}}},
      {"horizontal within column and page ranges",
       {0x20, 0x00, 0x21, 0x10, 0x12, 0x22, 0x01, 0x02},
       {{1, 16}, {1, 17}, {1, 18}, {2, 16}, {2, 17}, {2, 18}, {1, 16}}},
      {"horizontal over the whole RAM wraps to the start",
       {0x20, 0x00, 0xB7, 0x0E, 0x17},
       {{7, 126}, {7, 127}, {0, 0}, {0, 1}}},
      {"vertical within column and page ranges",
       {0x20, 0x01, 0x21, 0x05, 0x06, 0x22, 0x06, 0x07},
       {{6, 5}, {7, 5}, {6, 6}, {7, 6}, {6, 5}}},
      {"a range set backwards still wraps inside RAM",
       {0x20, 0x00, 0x21, 0x7E, 0x05, 0x22, 0x07, 0x07},
       {{7, 126}, {7, 127}, {7, 126}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel.power_on();
    reset_pulse();
    commands(c.set_up);
    std::uint8_t value = 0;
    for (const auto& [page, column] : c.writes) {
      data({++value});
      EXPECT_EQ(panel.ram(page, column), value) << "byte " << int{value} << " at page " << page << " column " << column;
    }
  }
}

TEST_F(PanelTest, GlassFollowsTheDisplaySettings) {
  // RAM pixels at column 0 row 0, column 10 row 20 and column 5 row 33.
  const std::set<Pixel> upright{{0, 0}, {10, 20}, {5, 33}};
  struct Case {
    const char* name;
    Bytes commands;
    std::set<Pixel> marked;  // pixels that differ from the background
    int lit_from_row;        // background lit from this glass row down; 64: dark
  };
  const std::vector<Case> cases{
      {"upright", {}, upright, 64},
      {"turned 180 degrees", {0xA0, 0xC0}, {{127, 63}, {117, 43}, {122, 30}}, 64},
      {"inverse", {0xA7}, upright, 0},
      {"entire on", {0xA5}, {}, 0},
      {"entire on ignores inverse", {0xA5, 0xA7}, {}, 0},
      {"entire off resumes RAM", {0xA5, 0xA4}, upright, 64},
      {"display off", {0xAE}, {}, 64},
      {"charge pump off", {0x8D, 0x10}, {}, 64},
      {"start line 4 moves the picture up", {0x44}, {{0, 60}, {10, 16}, {5, 29}}, 64},
      {"offset 4 moves the picture up", {0xD3, 0x04}, {{0, 60}, {10, 16}, {5, 29}}, 64},
      {"mux 48 leaves the top COMs dark", {0xA8, 0x2F}, {{0, 16}, {10, 36}, {5, 49}}, 64},
      {"inverse does not light unscanned rows", {0xA8, 0x2F, 0xA7}, {{0, 16}, {10, 36}, {5, 49}}, 16},
      {"sequential COM pins split even and odd rows", {0xDA, 0x02}, {{0, 0}, {10, 10}, {5, 48}}, 64},
      {"COM left/right remap swaps the halves", {0xDA, 0x32}, {{0, 32}, {10, 52}, {5, 1}}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel.power_on();
    initialise();
    commands({0xB0, 0x00, 0x10});
    data({0x01});
    commands({0xB2, 0x0A, 0x10});
    data({0x10});
    commands({0xB4, 0x05, 0x10});
    data({0x02});
    commands(c.commands);

    std::set<Pixel> expected;
    for (int y = 0; y < Ssd1306::kRows; ++y) {
      for (int x = 0; x < Ssd1306::kColumns; ++x) {
        if ((y >= c.lit_from_row) != c.marked.contains({x, y})) expected.insert({x, y});
      }
    }
    EXPECT_EQ(lit_pixels(), expected);
  }
}

TEST_F(PanelTest, BrightnessFollowsContrastAndIsZeroWhenDark) {
  initialise();
  commands({0x81, 0x00});
  const int at_zero = panel.brightness();
  commands({0x81, 0x80});
  const int at_half = panel.brightness();
  EXPECT_GT(at_zero, 0);  // contrast 0 still lights a pixel
  EXPECT_GT(at_half, at_zero);
  EXPECT_LT(at_half, 255);
  commands({0xAE});
  EXPECT_EQ(panel.brightness(), 0);
}

}  // namespace
