// Chinese glyphs and caller-supplied pictures in the frame buffer: opaque
// painting of whole cells, normal and inverted, on page boundaries and across
// them, the four glyph sizes, sizes and glyph numbers without a table, and
// how many bitmap bytes a picture reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "Lumbrix.h"
#include "LumbrixGlyphs.h"
#include "tests/lumbrix/frame.hpp"
#include "tests/support/talvik_fixture.hpp"

namespace {

using namespace lumbrix_test;  // the frame helpers of every driver test

using LumbrixBitmaps = TalvikTest;

struct GlyphTable {
  std::uint8_t size;
  std::span<const unsigned char> bytes;  // the whole table
  int glyphs;

  [[nodiscard]] int bands() const { return (size + 7) / 8; }
  [[nodiscard]] std::span<const unsigned char> glyph(int g) const {
    const auto per_glyph = static_cast<std::size_t>(bands() * size);
    return bytes.subspan(static_cast<std::size_t>(g) * per_glyph, per_glyph);
  }
};

template <std::size_t Glyphs, std::size_t Bytes>
GlyphTable table(std::uint8_t size, const unsigned char (&t)[Glyphs][Bytes]) {
  return {size, std::span<const unsigned char>(&t[0][0], Glyphs * Bytes), static_cast<int>(Glyphs)};
}

const std::vector<GlyphTable>& tables() {
  static const std::vector<GlyphTable> kTables{table(16, Hzk1), table(24, Hzk2), table(32, Hzk3), table(64, Hzk4)};
  return kTables;
}

// What painting the page bitmap `bytes` (`width` columns per band) at (x, y)
// over `base` must give: every pixel of the painted bands written.
// Pixels past the store's edges are left out, as the point rule drops them.
Frame painted(Frame base, std::size_t x, std::size_t y, std::size_t width, std::span<const unsigned char> bytes,
              bool inverted) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t column = x + i % width;
    const std::size_t band_top = y + 8 * (i / width);
    for (std::size_t bit = 0; bit < 8; ++bit) {
      const bool on = ((bytes[i] >> bit) & 1U) != 0;
      const std::size_t row = band_top + bit;
      if (column < ABS_OLED_COLUMNS && row < 64) {
        set_pixel(base, static_cast<int>(column), static_cast<int>(row), on != inverted);
      }
    }
  }
  return base;
}

// ---------------------------------------------------------- glyph tables --

TEST(LumbrixGlyphTables, EveryGlyphHasInkAndAnEmptyRightmostColumn) {
  for (const GlyphTable& t : tables()) {
    for (int g = 0; g < t.glyphs; ++g) {
      SCOPED_TRACE(::testing::Message() << "size " << int{t.size} << " glyph " << g);
      const auto glyph = t.glyph(g);
      int ink = 0;
      for (const unsigned char byte : glyph) ink += byte != 0 ? 1 : 0;
      EXPECT_GT(ink, 0);
      for (int band = 0; band < t.bands(); ++band) {
        EXPECT_EQ(glyph[static_cast<std::size_t>(band * t.size + t.size - 1)], 0) << "band " << band;
      }
    }
  }
}

// ---------------------------------------------------------------- glyphs --

TEST_F(LumbrixBitmaps, GlyphOnAPageBoundaryReplacesItsCellBytes) {
  for (const GlyphTable& t : tables()) {
    for (int g = 0; g < t.glyphs; ++g) {
      for (const std::uint8_t mode : {1, 2, 0}) {
        SCOPED_TRACE(::testing::Message() << "size " << int{t.size} << " glyph " << g << " mode " << int{mode});
        const Frame base = busy_frame();
        load_frame_buffer(base);
        ABS_OLED_ShowChinese(0, 0, static_cast<std::uint8_t>(g), t.size, mode);
        // Byte [c][band] becomes the glyph byte (its complement with mode 0).
        Frame expected = base;
        for (int band = 0; band < t.bands(); ++band) {
          for (int c = 0; c < t.size; ++c) {
            const unsigned char byte = t.glyph(g)[static_cast<std::size_t>(band * t.size + c)];
            expected[static_cast<std::size_t>(c)][static_cast<std::size_t>(band)] =
                mode != 0 ? byte : static_cast<std::uint8_t>(~byte);
          }
        }
        EXPECT_TRUE(same_frame(frame_buffer(), expected));
      }
    }
  }
}

TEST_F(LumbrixBitmaps, GlyphStraddlingPagesSplitsEachByteAndKeepsTheBitsAround) {
  for (int g = 0; g < 11; ++g) {
    SCOPED_TRACE(::testing::Message() << "glyph " << g);
    const Frame base = busy_frame();
    load_frame_buffer(base);
    ABS_OLED_ShowChinese(0, 4, static_cast<std::uint8_t>(g), 16, 1);
    Frame expected = base;
    for (std::size_t c = 0; c < 16; ++c) {
      const unsigned top = Hzk1[g][c];
      const unsigned bottom = Hzk1[g][16 + c];
      expected[c][0] = static_cast<std::uint8_t>((base[c][0] & 0x0F) | (top << 4));
      expected[c][1] = static_cast<std::uint8_t>((top >> 4) | (bottom << 4));
      expected[c][2] = static_cast<std::uint8_t>((base[c][2] & 0xF0) | (bottom >> 4));
    }
    EXPECT_TRUE(same_frame(frame_buffer(), expected));
  }
}

TEST_F(LumbrixBitmaps, GlyphsAnywhereAreDrawnWholeIntoTheOffScreenColumnsToo) {
  struct Case {
    std::uint8_t x, y, size;
  };
  // Odd rows and columns; the marquee's cell at 128, 24; a cell running past
  // row 63 and past column 143, whose outside pixels are dropped.
  for (const Case& c :
       {Case{37, 13, 16}, Case{128, 24, 16}, Case{101, 5, 24}, Case{90, 19, 32}, Case{70, 3, 64}, Case{130, 50, 24}}) {
    for (const std::uint8_t mode : {1, 0}) {
      SCOPED_TRACE(::testing::Message() << "(" << int{c.x} << ", " << int{c.y} << ") size " << int{c.size} << " mode "
                                        << int{mode});
      const GlyphTable& t = *std::find_if(tables().begin(), tables().end(),
                                          [&](const GlyphTable& table) { return table.size == c.size; });
      const Frame base = busy_frame();
      load_frame_buffer(base);
      ABS_OLED_ShowChinese(c.x, c.y, 0, c.size, mode);
      EXPECT_TRUE(same_frame(frame_buffer(), painted(base, c.x, c.y, c.size, t.glyph(0), mode == 0)));
    }
  }
}

TEST_F(LumbrixBitmaps, LargestGlyphAtTheOriginCoversTheLeftHalfOfTheScreen) {
  const Frame base = busy_frame();
  load_frame_buffer(base);
  ABS_OLED_ShowChinese(0, 0, 0, 64, 1);
  const Frame drawn = frame_buffer();
  for (std::size_t c = 0; c < ABS_OLED_COLUMNS; ++c) {
    for (std::size_t p = 0; p < 8; ++p) {
      const std::uint8_t expected = c < 64 ? Hzk4[0][p * 64 + c] : base[c][p];
      ASSERT_EQ(drawn[c][p], expected) << "[" << c << "][" << p << "]";
    }
  }
}

TEST_F(LumbrixBitmaps, SizesAndGlyphNumbersWithoutATablePaintNothing) {
  struct Case {
    std::uint8_t num, size;
  };
  const Case cases[] = {
      {0, 0},   {0, 8},    {0, 12}, {0, 40}, {0, 48}, {0, 56},   {0, 1}, {0, 255},  // no table of that size
      {11, 16}, {255, 16}, {1, 24}, {1, 32}, {1, 64}, {200, 64},                    // past the end of a table
  };
  for (const Case& c : cases) {
    for (const std::uint8_t mode : {1, 0}) {
      SCOPED_TRACE(::testing::Message() << "glyph " << int{c.num} << " size " << int{c.size} << " mode " << int{mode});
      const Frame base = busy_frame();
      load_frame_buffer(base);
      ABS_OLED_ShowChinese(3, 5, c.num, c.size, mode);
      EXPECT_TRUE(same_frame(frame_buffer(), base));
    }
  }
}

// --------------------------------------------------------------- pictures --

TEST_F(LumbrixBitmaps, PictureReadsWholeBandsAndNotOneByteMore) {
  struct Case {
    std::uint8_t sizex, sizey;
    std::size_t bytes;  // sizex * ceil(sizey / 8)
  };
  const Case cases[] = {{2, 10, 4}, {3, 8, 3}, {1, 1, 1}, {5, 17, 15}, {7, 16, 14}};
  for (const Case& c : cases) {
    for (const std::uint8_t mode : {1, 2, 0}) {
      SCOPED_TRACE(::testing::Message() << c.sizex << "x" << int{c.sizey} << " mode " << int{mode});
      // The picture's bytes, then guard bytes that would paint a visible
      // change if they were read: all 1 bits, lit over the dark frame, or
      // dark over the lit frame when inverted.
      std::vector<std::uint8_t> buffer(c.bytes + 16, 0xFF);
      for (std::size_t i = 0; i < c.bytes; ++i) buffer[i] = static_cast<std::uint8_t>(0x81 + 37 * i);
      const Frame base = mode != 0 ? Frame{} : uniform_frame(0xFF);
      for (const std::uint8_t y : {0, 4, 13}) {
        load_frame_buffer(base);
        ABS_OLED_ShowPicture(10, y, c.sizex, c.sizey, buffer.data(), mode);
        const Frame expected =
            painted(base, 10, y, c.sizex, std::span<const unsigned char>(buffer.data(), c.bytes), mode == 0);
        EXPECT_TRUE(same_frame(frame_buffer(), expected)) << "at y " << int{y};
      }
    }
  }
}

TEST_F(LumbrixBitmaps, PictureLastBandPaintsAllEightRowsFromTheUpperBits) {
  // 2x10: bytes 2 and 3 paint rows y + 8..15, rows y + 10..15 included;
  // their 0 bits clear the pixels there.
  std::uint8_t bmp[4] = {0xFF, 0x01, 0x03, 0xC0};
  load_frame_buffer(uniform_frame(0xFF));
  ABS_OLED_ShowPicture(0, 16, 2, 10, bmp, 1);
  const Frame drawn = frame_buffer();
  for (int row = 24; row < 32; ++row) {
    EXPECT_EQ(pixel(drawn, 0, row), row < 26) << "row " << row;
    EXPECT_EQ(pixel(drawn, 1, row), row >= 30) << "row " << row;
  }
  EXPECT_EQ(drawn[0][2], 0xFF);
  EXPECT_EQ(drawn[1][2], 0x01);
}

TEST_F(LumbrixBitmaps, PictureOfNoWidthOrNoHeightReadsAndPaintsNothing) {
  // An empty allocation: under AddressSanitizer a read of it stops the test.
  const auto empty = std::make_unique<std::uint8_t[]>(0);
  const Frame base = busy_frame();
  for (const auto& [sizex, sizey] : {std::pair<std::uint8_t, std::uint8_t>{0, 10}, {10, 0}, {0, 0}}) {
    load_frame_buffer(base);
    ABS_OLED_ShowPicture(5, 5, sizex, sizey, empty.get(), 1);
    ABS_OLED_ShowPicture(5, 5, sizex, sizey, empty.get(), 0);
    EXPECT_TRUE(same_frame(frame_buffer(), base)) << int{sizex} << "x" << int{sizey};
  }
}

TEST_F(LumbrixBitmaps, DriverObjectSlotsPaintLikeTheOperations) {
  std::uint8_t bmp[3] = {0x0F, 0xF0, 0x3C};
  load_frame_buffer(Frame{});
  const Frame empty = frame_buffer();
  ABS_OLED_ShowChinese(9, 9, 4, 16, 1);
  ABS_OLED_ShowPicture(40, 3, 3, 8, bmp, 0);
  ABS_OLED_DrawLine(0, 60, 100, 40, 1);
  ABS_OLED_DrawCircle(90, 30, 7);
  const Frame direct = frame_buffer();

  const ABS_OLED_Drive drive = Create_OLED();
  load_frame_buffer(empty);
  drive.ShowChinese(9, 9, 4, 16, 1);
  drive.ShowImage(40, 3, 3, 8, bmp, 0);
  drive.DrawLine(0, 60, 100, 40, 1);
  drive.DrawCircle(90, 30, 7);
  EXPECT_TRUE(same_frame(frame_buffer(), direct));
}

}  // namespace
