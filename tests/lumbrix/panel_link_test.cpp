// The display driver on the wires and on the panel: the reset release and
// the set-up bytes of Create_OLED, the D/C level before every byte, the
// transfer statuses, the full-frame refresh and Clear, what a failed
// transfer costs, and that the glass ends up showing the frame buffer.
//
// Setting LUMBRIX_GLASS_PNG to a path makes the glass test write its picture
// of text in all four sizes there, for a person to look at.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "Lumbrix.h"
#include "host/board_record.hpp"
#include "sim/render/glass.hpp"
#include "tests/lumbrix/frame.hpp"
#include "tests/support/panel_set_up_state.hpp"
#include "tests/support/talvik_fixture.hpp"

namespace {

using namespace lumbrix_test;  // the frame helpers of every driver test

constexpr std::uint16_t kDcPin = 0x1000;     // PB12
constexpr std::uint16_t kResetPin = 0x4000;  // PB14
constexpr int kRefreshBytes = 8 * (3 + 128);

// One event on the wires, without its time stamp and clock rate.
struct Line {
  bool spi = false;
  std::uint16_t pins = 0;  // pin write on port B
  std::uint8_t level = 0;
  std::uint8_t value = 0;  // SPI byte, with the D/C and reset levels and its status
  std::uint8_t dc = 0;
  std::uint8_t reset = 0;
  std::uint8_t status = 0;
  bool operator==(const Line&) const = default;
};

void PrintTo(const Line& line, std::ostream* os) {
  if (line.spi) {
    *os << "byte 0x" << std::hex << int{line.value} << std::dec << " dc " << int{line.dc} << " reset "
        << int{line.reset} << " status " << int{line.status};
  } else {
    *os << "pin write 0x" << std::hex << line.pins << std::dec << " level " << int{line.level};
  }
}

Line pin_write(std::uint16_t pins, std::uint8_t level) { return {false, pins, level, 0, 0, 0, 0}; }
Line byte_sent(std::uint8_t value, std::uint8_t dc) { return {true, 0, 0, value, dc, 1, 0}; }

class LumbrixPanel : public TalvikTest {
 protected:
  void SetUp() override {
    bring_up();
    board_.wires().clear();
  }

  std::vector<Line> lines() const {
    std::vector<Line> out;
    for (const sim::WireEvent& e : board_.wires().events()) {
      if (e.kind == sim::WireEvent::Kind::kSpiByte) {
        out.push_back({true, 0, 0, e.value, e.dc, e.reset, e.status});
      } else if (e.port == sim::TransmitterBoard::kPortB) {
        out.push_back(pin_write(e.pins, e.level));
      }
    }
    return out;
  }

  std::vector<sim::WireEvent> bytes() const { return board_.wires().spi_bytes(); }

  // The next transfer on SPI2 fails with `status`.
  void fail_next_transfer(std::uint8_t status, std::uint64_t later = 0) {
    host_hal::HalRecord& record = host_hal::board_record();
    record.faults().spi_faults.push_back({sim::IndexPattern::only(record.spi_transfers() + later), status});
  }

  // Panel RAM as a frame (the off-screen columns stay zero).
  Frame panel_ram() const {
    Frame ram{};
    for (int c = 0; c < 128; ++c) {
      for (int p = 0; p < 8; ++p)
        ram[static_cast<std::size_t>(c)][static_cast<std::size_t>(p)] = board_.panel().ram(p, c);
    }
    return ram;
  }
};

Frame visible_part(Frame frame) {
  for (std::size_t c = 128; c < frame.size(); ++c) frame[c].fill(0);
  return frame;
}

// The refresh stream a frame buffer gives: page address, column 0, then the
// page's 128 bytes, D/C written before every byte.
std::vector<Line> refresh_lines(const Frame& frame) {
  std::vector<Line> out;
  for (int p = 0; p < 8; ++p) {
    for (const std::uint8_t command : {static_cast<std::uint8_t>(0xB0 + p), std::uint8_t{0x00}, std::uint8_t{0x10}}) {
      out.push_back(pin_write(kDcPin, 0));
      out.push_back(byte_sent(command, 0));
    }
    for (int c = 0; c < 128; ++c) {
      out.push_back(pin_write(kDcPin, 1));
      out.push_back(byte_sent(frame[static_cast<std::size_t>(c)][static_cast<std::size_t>(p)], 1));
    }
  }
  return out;
}

// ------------------------------------------------------------ driver object --

TEST_F(LumbrixPanel, CreateOledReleasesResetSetsThePanelUpAndClearsIt) {
  const ABS_OLED_Drive drive = Create_OLED();
  (void)drive;

  std::vector<Line> expected = {pin_write(kResetPin, 0), pin_write(kResetPin, 1)};
  for (const std::uint8_t command : test_support::kPanelSetUp) {
    expected.push_back(pin_write(kDcPin, 0));
    expected.push_back(byte_sent(command, 0));
  }
  const std::vector<Line> refresh = refresh_lines(Frame{});
  expected.insert(expected.end(), refresh.begin(), refresh.end());
  EXPECT_EQ(lines(), expected);
  EXPECT_EQ(bytes().size(), 1076U);

  const sim::Ssd1306::State& s = board_.panel().state();
  EXPECT_FALSE(board_.panel().held_in_reset());
  test_support::expect_panel_set_up(s);
  EXPECT_EQ(board_.panel().counters().unknown_commands, 0U);
  EXPECT_TRUE(same_frame(panel_ram(), Frame{}));
  EXPECT_EQ(sim::capture(board_.panel()), sim::GlassFrame{});
}

TEST_F(LumbrixPanel, DriverObjectHoldsTheOperationsInSlotOrder) {
  const ABS_OLED_Drive drive = Create_OLED();
  EXPECT_EQ(drive.ShowString, &ABS_OLED_ShowString);
  EXPECT_EQ(drive.ShowNum, &ABS_OLED_ShowNum);
  EXPECT_EQ(drive.Showdecimal, &ABS_OLED_Showdecimal);
  EXPECT_EQ(drive.ShowChinese, &ABS_OLED_ShowChinese);
  EXPECT_EQ(drive.DrawPoint, &ABS_OLED_DrawPoint);
  EXPECT_EQ(drive.DrawLine, &ABS_OLED_DrawLine);
  EXPECT_EQ(drive.DrawCircle, &ABS_OLED_DrawCircle);
  EXPECT_EQ(drive.ShowImage, &ABS_OLED_ShowPicture);
  EXPECT_EQ(drive.Clear, &ABS_OLED_Clear);
  EXPECT_EQ(drive.Refresh, &ABS_OLED_Refresh);
}

TEST_F(LumbrixPanel, CreatingAgainResetsAndClearsTheScreenButNotTheOffScreenColumns) {
  const ABS_OLED_Drive first = Create_OLED();
  const Frame drawn = busy_frame();
  load_frame_buffer(drawn);
  first.Refresh();
  board_.wires().clear();

  const ABS_OLED_Drive second = Create_OLED();
  EXPECT_EQ(second.ShowNum, first.ShowNum);
  EXPECT_EQ(second.Refresh, first.Refresh);
  const std::vector<Line> seen = lines();
  ASSERT_GE(seen.size(), 2U);
  EXPECT_EQ(seen[0], pin_write(kResetPin, 0));
  EXPECT_EQ(seen[1], pin_write(kResetPin, 1));
  EXPECT_EQ(bytes().size(), 1076U);
  Frame expected = drawn;
  for (std::size_t c = 0; c < 128; ++c) expected[c].fill(0);
  EXPECT_TRUE(same_frame(frame_buffer(), expected));
  EXPECT_TRUE(same_frame(panel_ram(), Frame{}));
}

// --------------------------------------------------------------- transport --

TEST_F(LumbrixPanel, TransportSetsDcBeforeTheByteAndReportsTheTransferStatus) {
  struct Case {
    std::uint8_t hal_status;
    Lumbrix_STATE expected;
  };
  const Case cases[] = {
      {HAL_OK, ABS_OLED_OK}, {HAL_ERROR, ABS_OLED_ERROR}, {HAL_BUSY, ABS_OLED_ERROR}, {HAL_TIMEOUT, ABS_OLED_ERROR}};
  Create_OLED();
  for (const Case& c : cases) {
    for (const bool data : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (data ? "data" : "command") << ", HAL status " << int{c.hal_status});
      // Leave D/C at the other level first, so the write before the byte must happen.
      if (data) {
        AbsOledWriteCMD(0xE3);
      } else {
        AbsOledWriteDATA(0x00);
      }
      board_.wires().clear();
      if (c.hal_status != HAL_OK) fail_next_transfer(c.hal_status);

      const Lumbrix_STATE state = data ? AbsOledWriteDATA(0x5C) : AbsOledWriteCMD(0xE3);
      EXPECT_EQ(state, c.expected);
      const std::uint8_t level = data ? 1 : 0;
      Line sent = byte_sent(data ? 0x5C : 0xE3, level);
      sent.status = c.hal_status;
      EXPECT_EQ(lines(), (std::vector<Line>{pin_write(kDcPin, level), sent}));
    }
  }
}

// ----------------------------------------------------------------- refresh --

TEST_F(LumbrixPanel, RefreshSendsTheVisibleFrame) {
  Create_OLED();
  const Frame drawn = busy_frame();
  load_frame_buffer(drawn);
  board_.wires().clear();

  ABS_OLED_Refresh();
  EXPECT_EQ(lines(), refresh_lines(drawn));
  EXPECT_TRUE(same_frame(panel_ram(), visible_part(drawn)));
}

TEST_F(LumbrixPanel, OneSetBitInColumn127GoesLastInItsPage) {
  Create_OLED();
  ABS_OLED_GRAM[127][0] = 0x01;
  board_.wires().clear();

  ABS_OLED_Refresh();
  const std::vector<sim::WireEvent> sent = bytes();
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kRefreshBytes));
  EXPECT_EQ(sent[0].value, 0xB0);
  EXPECT_EQ(sent[1].value, 0x00);
  EXPECT_EQ(sent[2].value, 0x10);
  for (std::size_t i = 3; i < 130; ++i) EXPECT_EQ(sent[i].value, 0x00) << "byte " << i;
  EXPECT_EQ(sent[130].value, 0x01);
  EXPECT_EQ(sent[130].dc, 1);
  for (std::size_t i = 131; i < sent.size(); ++i) {
    if (i % 131 >= 3) {
      EXPECT_EQ(sent[i].value, 0x00) << "byte " << i;
    }
  }
  EXPECT_TRUE(board_.panel().lit(127, 0));
  EXPECT_FALSE(board_.panel().lit(0, 0));
}

// A failed byte is lost, but the refresh goes on and the next page is placed
// afresh, so only the failed byte's page can come out wrong on the glass.
TEST_F(LumbrixPanel, FailedTransferDoesNotShortenTheRefresh) {
  constexpr std::size_t kFailing = 3 * 131 + 3 + 40;  // page 3, column 40
  for (const std::uint8_t status : {HAL_ERROR, HAL_BUSY, HAL_TIMEOUT}) {
    SCOPED_TRACE(::testing::Message() << "HAL status " << int{status});
    Create_OLED();
    const Frame drawn = busy_frame();
    load_frame_buffer(drawn);
    board_.wires().clear();
    fail_next_transfer(status, kFailing);

    ABS_OLED_Refresh();
    std::vector<Line> expected = refresh_lines(drawn);
    expected[2 * kFailing + 1].status = status;
    EXPECT_EQ(lines(), expected);

    const Frame shown = panel_ram();
    for (std::size_t p = 0; p < 8; ++p) {
      if (p == 3) continue;
      for (std::size_t c = 0; c < 128; ++c) EXPECT_EQ(shown[c][p], drawn[c][p]) << "[" << c << "][" << p << "]";
    }
  }
}

TEST_F(LumbrixPanel, ClearBlanksTheScreenAndKeepsTheOffScreenColumns) {
  Create_OLED();
  const Frame drawn = busy_frame();
  load_frame_buffer(drawn);
  ABS_OLED_Refresh();
  board_.wires().clear();

  ABS_OLED_Clear();
  Frame expected = drawn;
  for (std::size_t c = 0; c < 128; ++c) expected[c].fill(0);
  EXPECT_TRUE(same_frame(frame_buffer(), expected));
  EXPECT_EQ(lines(), refresh_lines(Frame{}));
  EXPECT_TRUE(same_frame(panel_ram(), Frame{}));
}

// ------------------------------------------------------------------- glass --

TEST_F(LumbrixPanel, GlassShowsTheFrameBufferUpright) {
  const ABS_OLED_Drive oled = Create_OLED();
  char small[] = "AZaz09.-#";
  oled.ShowString(0, 0, small, 8, 1);
  oled.ShowString(64, 0, small, 8, 0);
  oled.Showdecimal(0, 8, -12.5f, 3, 1, 12, 1);
  oled.Showdecimal(40, 8, 3.14159f, 2, 3, 12, 0);
  oled.Showdecimal(80, 8, -200.0f, 3, 1, 12, 1);
  oled.Showdecimal(0, 24, -12.5f, 3, 1, 16, 1);
  oled.Showdecimal(48, 24, 199.9f, 3, 1, 16, 0);
  oled.ShowNum(96, 24, 42, 4, 16, 1);
  char big[] = "Ag-7.";
  oled.ShowString(0, 40, big, 24, 1);
  oled.Showdecimal(64, 40, -9.5f, 2, 1, 24, 0);
  oled.Refresh();

  const sim::GlassFrame glass = sim::capture(board_.panel());
  const Frame drawn = frame_buffer();
  int mismatches = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) mismatches += (glass.at(x, y) != 0) != pixel(drawn, x, y) ? 1 : 0;
  }
  EXPECT_EQ(mismatches, 0) << sim::render_text(glass);

  if (const char* path = std::getenv("LUMBRIX_GLASS_PNG")) {
    std::string error;
    EXPECT_TRUE(sim::write_png(glass, path, 6, &error)) << error;
  }
}

}  // namespace
