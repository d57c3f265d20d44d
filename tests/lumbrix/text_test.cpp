// The display driver's drawing into the frame buffer: the point rule and its
// guard at the edges of the store, character cells in the four fonts, and
// the string, integer and decimal read-outs with their layout, truncation,
// sign and overflow rules. Nothing here talks to the panel.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Lumbrix.h"
#include "LumbrixFont.h"
#include "tests/lumbrix/frame.hpp"
#include "tests/support/talvik_fixture.hpp"

namespace {

using namespace lumbrix_test;  // the frame helpers of every driver test

// 'A' in the 6x8 font; inverted it reads FF 83 ED EE ED 83.
constexpr std::uint8_t kGlyphA8[6] = {0x00, 0x7C, 0x12, 0x11, 0x12, 0x7C};

using LumbrixDrawing = TalvikTest;

// ------------------------------------------------------------ point rule --

TEST_F(LumbrixDrawing, PointRuleChangesExactlyItsOwnBit) {
  struct Case {
    std::uint8_t x, y, mode;
    std::size_t column, page;
    std::uint8_t bit;
  };
  const Case cases[] = {
      {5, 13, 1, 5, 1, 0x20}, {5, 13, 0, 5, 1, 0x20},     {5, 13, 7, 5, 1, 0x20},     {0, 63, 1, 0, 7, 0x80},
      {0, 0, 0, 0, 0, 0x01},  {143, 63, 1, 143, 7, 0x80}, {128, 24, 0, 128, 3, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << int{c.x} << ", " << int{c.y} << ") mode " << int{c.mode});
    const bool sets = c.mode != 0;
    // Start with the bit the other way, so that the call must change it.
    Frame base = busy_frame();
    base[c.column][c.page] = sets ? static_cast<std::uint8_t>(base[c.column][c.page] & ~c.bit)
                                  : static_cast<std::uint8_t>(base[c.column][c.page] | c.bit);
    load_frame_buffer(base);
    ABS_OLED_DrawPoint(c.x, c.y, c.mode);
    Frame expected = base;
    expected[c.column][c.page] ^= c.bit;
    EXPECT_TRUE(same_frame(frame_buffer(), expected));
  }
}

TEST_F(LumbrixDrawing, PointsOutsideTheStoreAreDropped) {
  const Frame base = busy_frame();
  load_frame_buffer(base);
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 256; ++y) {
      if (x < ABS_OLED_COLUMNS && y < ABS_OLED_PAGES * 8) continue;
      ABS_OLED_DrawPoint(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 1);
      ABS_OLED_DrawPoint(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0);
    }
  }
  EXPECT_TRUE(same_frame(frame_buffer(), base));
}

// -------------------------------------------------------------- characters --

TEST_F(LumbrixDrawing, CharacterPaintsItsWholeCellNormalOrInverted) {
  for (const std::uint8_t mode : {1, 0}) {
    SCOPED_TRACE(::testing::Message() << "mode " << int{mode});
    const Frame base = busy_frame();
    load_frame_buffer(base);
    ABS_OLED_ShowChar(0, 0, 'A', 8, mode);
    Frame expected = base;
    for (std::size_t c = 0; c < 6; ++c)
      expected[c][0] = mode != 0 ? kGlyphA8[c] : static_cast<std::uint8_t>(~kGlyphA8[c]);
    EXPECT_TRUE(same_frame(frame_buffer(), expected));
  }
}

TEST_F(LumbrixDrawing, CellBelowAPageBoundaryStraddlesTwoPages) {
  const Frame base = busy_frame();
  load_frame_buffer(base);
  ABS_OLED_ShowChar(0, 4, 'A', 8, 1);
  Frame expected = base;
  for (std::size_t c = 0; c < 6; ++c) {
    expected[c][0] = static_cast<std::uint8_t>((base[c][0] & 0x0F) | (kGlyphA8[c] << 4));
    expected[c][1] = static_cast<std::uint8_t>((base[c][1] & 0xF0) | (kGlyphA8[c] >> 4));
  }
  EXPECT_TRUE(same_frame(frame_buffer(), expected));
}

TEST_F(LumbrixDrawing, Size12CellIsSixteenRowsTallAndClearsItsEmptyRows) {
  load_frame_buffer(uniform_frame(0xFF));
  ABS_OLED_ShowChar(10, 0, 'W', 12, 1);
  for (int c = 10; c < 16; ++c) EXPECT_EQ(ABS_OLED_GRAM[c][1] & 0xF0, 0) << "column " << c;  // rows 12..15
  EXPECT_EQ(ABS_OLED_GRAM[9][1], 0xFF);
  EXPECT_EQ(ABS_OLED_GRAM[16][1], 0xFF);
  EXPECT_EQ(ABS_OLED_GRAM[10][2], 0xFF);
}

TEST_F(LumbrixDrawing, SizesWithoutAFontDrawNothing) {
  const Frame base = busy_frame();
  load_frame_buffer(base);
  for (const std::uint8_t size : {0, 1, 2, 6, 10, 14, 32, 48, 255}) {
    ABS_OLED_ShowChar(3, 3, 'A', size, 1);
    ABS_OLED_ShowChar(3, 3, 'A', size, 0);
  }
  EXPECT_TRUE(same_frame(frame_buffer(), base));
}

// Codes a font has no glyph for draw a blank cell, which still erases (or,
// inverted, fills) everything under it.
TEST_F(LumbrixDrawing, CodesWithoutAGlyphDrawABlankCell) {
  struct Case {
    std::uint8_t code, size, width, height;
  };
  const Case cases[] = {
      {0x7C, 8, 6, 8},   {0x7D, 8, 6, 8},   {0x7E, 8, 6, 8},    {0x7F, 8, 6, 8},    {0x00, 8, 6, 8},
      {0x80, 16, 8, 16}, {0x1F, 12, 6, 16}, {0xFF, 24, 12, 24}, {0x7F, 24, 12, 24},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t mode : {1, 0}) {
      SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << int{c.code} << std::dec << " size " << int{c.size}
                                        << " mode " << int{mode});
      const Frame base = busy_frame();
      load_frame_buffer(base);
      ABS_OLED_ShowChar(7, 9, c.code, c.size, mode);
      Frame expected = base;
      for (int x = 7; x < 7 + c.width; ++x) {
        for (int y = 9; y < 9 + c.height; ++y) set_pixel(expected, x, y, mode == 0);
      }
      EXPECT_TRUE(same_frame(frame_buffer(), expected));
    }
  }
}

// Positions wrap modulo 256; what lands outside the store is dropped.
TEST_F(LumbrixDrawing, CellsRunningOffTheStoreKeepOnlyWhatLandsInIt) {
  const Frame base = busy_frame();

  load_frame_buffer(base);
  ABS_OLED_ShowChar(254, 0, 'A', 8, 1);  // columns 254, 255, then 0..3
  Frame expected = base;
  for (std::size_t c = 0; c < 4; ++c) expected[c][0] = kGlyphA8[c + 2];
  EXPECT_TRUE(same_frame(frame_buffer(), expected));

  load_frame_buffer(base);
  ABS_OLED_ShowChar(20, 252, 'A', 8, 1);  // rows 252..255, then 0..3
  expected = base;
  for (std::size_t c = 0; c < 6; ++c)
    expected[20 + c][0] = static_cast<std::uint8_t>((base[20 + c][0] & 0xF0) | (kGlyphA8[c] >> 4));
  EXPECT_TRUE(same_frame(frame_buffer(), expected));

  load_frame_buffer(base);
  ABS_OLED_ShowChar(140, 60, 'A', 24, 0);  // only columns 140..143 of rows 60..63
  expected = base;
  for (std::size_t c = 0; c < 4; ++c) {
    const auto inverted_top = static_cast<std::uint8_t>(~asc2_2412['A' - 0x20][c] & 0x0F);
    expected[140 + c][7] = static_cast<std::uint8_t>((base[140 + c][7] & 0x0F) | (inverted_top << 4));
  }
  EXPECT_TRUE(same_frame(frame_buffer(), expected));
}

// ----------------------------------------------------------------- strings --

TEST_F(LumbrixDrawing, StringStopsAtTheFirstByteOutsidePrintableAscii) {
  for (std::string text : {"AB\nC", "AB\177C", "AB\200C", "AB\tC"}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const Frame base = busy_frame();
    load_frame_buffer(base);
    ABS_OLED_ShowString(3, 5, text.data(), 8, 1);
    EXPECT_TRUE(same_frame(frame_buffer(), drawn_cells(base, 5, row_cells(3, "AB", 6), 8, 1)));
  }
}

TEST_F(LumbrixDrawing, StringCellsSitEdgeToEdge) {
  struct Case {
    std::uint8_t size;
    int pitch;
  };
  for (const Case c : {Case{8, 6}, Case{12, 6}, Case{16, 8}, Case{24, 12}}) {
    SCOPED_TRACE(::testing::Message() << "size " << int{c.size});
    const Frame base = busy_frame();
    load_frame_buffer(base);
    char text[] = "0|}~";
    ABS_OLED_ShowString(2, 1, text, c.size, 0);
    EXPECT_TRUE(same_frame(frame_buffer(), drawn_cells(base, 1, row_cells(2, text, c.pitch), c.size, 0)));
  }
}

// ---------------------------------------------------------------- integers --

TEST_F(LumbrixDrawing, IntegerShowsExactlyLenDigits) {
  struct Case {
    std::uint32_t num;
    std::uint8_t len, size;
    const char* shown;
  };
  const Case cases[] = {
      {42, 4, 16, "0042"},
      {345, 2, 8, "45"},
      {7, 0, 16, ""},
      {0, 1, 12, "0"},
      {4294967295U, 10, 8, "4294967295"},
      // Places beyond the ten digits of a uint32 show 0.
      {4294967295U, 12, 8, "004294967295"},
      {1234567890U, 11, 12, "01234567890"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.num << " len " << int{c.len} << " size " << int{c.size});
    const Frame base = busy_frame();
    load_frame_buffer(base);
    ABS_OLED_ShowNum(1, 20, c.num, c.len, c.size, 1);
    const int pitch = c.size == 8 ? 6 : c.size / 2;
    EXPECT_TRUE(same_frame(frame_buffer(), drawn_cells(base, 20, row_cells(1, c.shown, pitch), c.size, 1)));
  }
}

// ---------------------------------------------------------------- decimals --

TEST_F(LumbrixDrawing, DecimalPointTakesFiveColumns) {
  ABS_OLED_Showdecimal(0, 0, 3.14159f, 2, 3, 16, 1);
  const std::vector<Cell> cells = {{0, '0'}, {8, '3'}, {16, '.'}, {21, '1'}, {29, '4'}, {37, '1'}};
  EXPECT_TRUE(same_frame(frame_buffer(), drawn_cells(uniform_frame(0), 0, cells, 16, 1)));
}

TEST_F(LumbrixDrawing, DecimalReadOuts) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float num;
    std::uint8_t z_len, f_len, size;
    const char* shown;
  };
  const Case cases[] = {
      // Fractions are truncated from single precision, never rounded.
      {2.3f, 1, 1, 16, "2.2"},
      {4.6f, 1, 1, 16, "4.5"},
      {1.05f, 1, 2, 16, "1.04"},
      {199.90234375f, 3, 1, 16, "199.9"},
      {2.5f, 1, 0, 16, "2."},
      {0.75f, 0, 2, 16, ".75"},
      // Positive integer parts show modulo 10^z_len.
      {123.456f, 2, 2, 16, "23.45"},
      {1000.0f, 3, 1, 16, "000.0"},
      {2147483520.0f, 10, 1, 8, "2147483520.0"},
      // A minus sign takes the first integer cell.
      {-12.5f, 3, 1, 16, "-12.5"},
      {-0.5f, 3, 1, 16, "-00.5"},
      {-99.9f, 3, 1, 16, "-99.9"},
      {-199.90234375f, 4, 1, 24, "-199.9"},
      {-0.5f, 1, 1, 12, "-.5"},
      {-5.0f, 2, 0, 8, "-5."},
      {-0.0f, 2, 1, 16, "00.0"},
      // Values the cells cannot hold show the overflow marker.
      {-100.0f, 3, 1, 16, "###.#"},
      {-200.0f, 3, 1, 16, "###.#"},
      {-10.0f, 2, 0, 16, "##."},
      {-0.5f, 0, 1, 16, ".#"},
      {kNan, 3, 1, 16, "###.#"},
      {kInf, 3, 1, 16, "###.#"},
      {-kInf, 3, 1, 16, "###.#"},
      {2147483648.0f, 3, 1, 16, "###.#"},
      {-3.0e9f, 12, 2, 8, "############.##"},
      // Places beyond 32 bits: integer places past ten and fraction digits
      // past the ninth show 0.
      {1234.5f, 12, 1, 8, "000000001234.5"},
      {-1234.5f, 12, 1, 8, "-00000001234.5"},
      {0.5f, 1, 12, 8, "0.500000000000"},
      {0.123456789f, 0, 10, 8, ".1234567920"},  // 0.12345679104 x 10^9 in single precision: 123456792
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.num << " z_len " << int{c.z_len} << " f_len " << int{c.f_len} << " size "
                                      << int{c.size} << ", expecting \"" << c.shown << "\"");
    const Frame base = busy_frame();
    load_frame_buffer(base);
    ABS_OLED_Showdecimal(4, 30, c.num, c.z_len, c.f_len, c.size, 1);
    const int pitch = c.size == 8 ? 6 : c.size / 2;
    EXPECT_TRUE(same_frame(frame_buffer(), drawn_cells(base, 30, decimal_cells(4, c.shown, pitch), c.size, 1)));
  }
}

// The main loop draws stick axis 1 at the same place every pass without
// clearing: whatever was there, the new value's cells replace it entirely.
TEST_F(LumbrixDrawing, DecimalOverwritesAnyEarlierValueCompletely) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const float pairs[][2] = {{-199.9f, 5.0f}, {-200.0f, 0.0f}, {kNan, -1.5f}, {-12.5f, 199.9f}, {5.0f, -7.25f}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(::testing::Message() << pair[0] << " then " << pair[1]);
    load_frame_buffer(uniform_frame(0));
    ABS_OLED_Showdecimal(0, 16, pair[1], 3, 1, 16, 1);
    const Frame alone = frame_buffer();

    load_frame_buffer(uniform_frame(0));
    ABS_OLED_Showdecimal(0, 16, pair[0], 3, 1, 16, 1);
    ABS_OLED_Showdecimal(0, 16, pair[1], 3, 1, 16, 1);
    EXPECT_TRUE(same_frame(frame_buffer(), alone));
  }
}

}  // namespace
