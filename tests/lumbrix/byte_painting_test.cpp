// Characters, Chinese glyphs and pictures are painted a byte of the frame
// buffer at a time. Here every one of them is held against the pixel path
// they stand for: each bitmap byte as eight calls of the point rule, a 1 bit
// with the mode and a 0 bit with its opposite, at positions taken modulo 256,
// with the point rule dropping what lies outside the store. The sweep covers
// every font, character, glyph and a set of picture shapes, both modes, every
// row from 0 to 63 plus rows near 255 that wrap into page 0, and columns at
// the left edge, near and past the right edge of the store, and past 255
// (characters, the most numerous, at three of those columns).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Lumbrix.h"
#include "LumbrixFont.h"
#include "LumbrixGlyphs.h"
#include "tests/lumbrix/frame.hpp"
#include "tests/support/talvik_fixture.hpp"

namespace {

using namespace lumbrix_test;  // the frame helpers of every driver test

using LumbrixBytePainting = TalvikTest;

// The pixel path: `bytes` as a page bitmap `width` columns wide with its
// top-left pixel at (x, y), every pixel through the point rule.
void paint_by_points(std::uint8_t x, std::uint8_t y, std::size_t width, std::span<const unsigned char> bytes,
                     std::uint8_t mode) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto column = static_cast<std::uint8_t>(x + i % width);
    const auto band_top = static_cast<std::uint8_t>(y + 8 * (i / width));
    for (unsigned bit = 0; bit < 8; ++bit) {
      const bool one = ((bytes[i] >> bit) & 1U) != 0U;
      const std::uint8_t point_mode = one ? mode : (mode == 0 ? 1 : 0);
      ABS_OLED_DrawPoint(column, static_cast<std::uint8_t>(band_top + bit), point_mode);
    }
  }
}

// Rows 0..63, and rows whose bands run past 255 into page 0.
std::vector<std::uint8_t> rows() {
  std::vector<std::uint8_t> all;
  all.reserve(64 + 24);
  for (int y = 0; y < 64; ++y) all.push_back(static_cast<std::uint8_t>(y));
  for (int y = 232; y < 256; ++y) all.push_back(static_cast<std::uint8_t>(y));
  return all;
}

// The left edge, cells ending at or running past column 143, cells wholly
// past the store, and cells that wrap from 255 to column 0.
constexpr std::uint8_t kColumns[] = {0, 132, 137, 141, 143, 200, 250};
constexpr std::uint8_t kModes[] = {0, 1, 0x80};
// For the 377 characters, which differ only in their bytes: the left edge,
// a cell running past column 143 at every size, a cell wrapping past 255.
constexpr std::uint8_t kCharacterColumns[] = {0, 141, 250};
constexpr std::uint8_t kCharacterModes[] = {0, 1};

// Paints with `fast` and with the pixel path over the same busy frame, at
// every row and the given columns and modes, and reports the first position
// that differs.
template <typename Paint>
::testing::AssertionResult paints_like_points(std::size_t width, std::span<const unsigned char> bytes, Paint fast,
                                              std::span<const std::uint8_t> columns = kColumns,
                                              std::span<const std::uint8_t> modes = kModes) {
  static const Frame base = busy_frame();
  static const std::vector<std::uint8_t> kRows = rows();
  for (const std::uint8_t mode : modes) {
    for (const std::uint8_t x : columns) {
      for (const std::uint8_t y : kRows) {
        load_frame_buffer(base);
        fast(x, y, mode);
        const Frame painted = frame_buffer();
        load_frame_buffer(base);
        paint_by_points(x, y, width, bytes, mode);
        if (const auto same = same_frame(painted, frame_buffer()); !same) {
          return ::testing::AssertionFailure()
                 << "at (" << int{x} << ", " << int{y} << ") mode " << int{mode} << ": " << same.message();
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

struct Font {
  std::uint8_t size;
  std::size_t width;
  std::span<const unsigned char> table;
  std::size_t glyph_bytes;
};

template <std::size_t Glyphs, std::size_t Bytes>
Font font(std::uint8_t size, std::size_t width, const unsigned char (&table)[Glyphs][Bytes]) {
  return {size, width, std::span<const unsigned char>(&table[0][0], Glyphs * Bytes), Bytes};
}

TEST_F(LumbrixBytePainting, EveryCharacterOfEveryFontPaintsAsItsPoints) {
  const Font fonts[] = {font(8, 6, asc2_0806), font(12, 6, asc2_1206), font(16, 8, asc2_1608), font(24, 12, asc2_2412)};
  for (const Font& f : fonts) {
    const std::size_t glyphs = f.table.size() / f.glyph_bytes;
    for (std::size_t g = 0; g < glyphs; ++g) {
      const auto chr = static_cast<std::uint8_t>(0x20 + g);
      SCOPED_TRACE(::testing::Message() << "size " << int{f.size} << " character 0x" << std::hex << int{chr});
      EXPECT_TRUE(paints_like_points(
          f.width, f.table.subspan(g * f.glyph_bytes, f.glyph_bytes),
          [&](std::uint8_t x, std::uint8_t y, std::uint8_t mode) { ABS_OLED_ShowChar(x, y, chr, f.size, mode); },
          kCharacterColumns, kCharacterModes));
    }
  }
}

template <std::size_t Glyphs, std::size_t Bytes>
void expect_glyphs_paint_as_points(std::uint8_t size, const unsigned char (&table)[Glyphs][Bytes]) {
  for (std::size_t g = 0; g < Glyphs; ++g) {
    SCOPED_TRACE(::testing::Message() << "size " << int{size} << " glyph " << g);
    const auto num = static_cast<std::uint8_t>(g);
    EXPECT_TRUE(paints_like_points(
        size, std::span<const unsigned char>(table[g], Bytes),
        [&](std::uint8_t x, std::uint8_t y, std::uint8_t mode) { ABS_OLED_ShowChinese(x, y, num, size, mode); }));
  }
}

TEST_F(LumbrixBytePainting, EveryChineseGlyphPaintsAsItsPoints) {
  expect_glyphs_paint_as_points(16, Hzk1);
  expect_glyphs_paint_as_points(24, Hzk2);
  expect_glyphs_paint_as_points(32, Hzk3);
  expect_glyphs_paint_as_points(64, Hzk4);
}

TEST_F(LumbrixBytePainting, PicturesOfEveryShapePaintAsTheirPoints) {
  struct Shape {
    std::uint8_t width, height;
  };
  // One column or one row; partial, whole and several bands; wide enough to
  // wrap past column 255 from any start; tall enough to cover all 256 rows.
  const Shape shapes[] = {{1, 1}, {1, 64}, {5, 3}, {8, 8}, {13, 9}, {16, 17}, {40, 23}, {255, 9}, {3, 255}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(::testing::Message() << "picture " << int{s.width} << " x " << int{s.height});
    std::vector<unsigned char> bitmap(static_cast<std::size_t>(s.width) * ((s.height + 7U) / 8U));
    for (std::size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = static_cast<unsigned char>(i * 151U + 0x3DU);
    EXPECT_TRUE(paints_like_points(s.width, bitmap, [&](std::uint8_t x, std::uint8_t y, std::uint8_t mode) {
      ABS_OLED_ShowPicture(x, y, s.width, s.height, bitmap.data(), mode);
    }));
  }
}

}  // namespace
