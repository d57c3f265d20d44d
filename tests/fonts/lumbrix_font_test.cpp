// The Lumbrix glyph tables as the firmware sees them (the committed
// LumbrixFont.h), and lumbrix_fontgen, which must still produce that header
// byte for byte from the Debian fonts.

#include "Talvik/Core/Src/LumbrixFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/generator_test.hpp"

// The driver indexes a table by glyph (code - 0x20), then by byte.
static_assert(std::extent_v<decltype(asc2_0806), 0> == 92 && std::extent_v<decltype(asc2_0806), 1> == 6);
// The glyph count fixes the last code a table covers: 95 glyphs from 0x20 end at 0x7E, while the
// 92 of asc2_0806 end at 0x7B. The byte count is columns times pages of eight rows, so 12 bytes
// hold 6 columns by 2 pages.
static_assert(std::extent_v<decltype(asc2_1206), 0> == 95 && std::extent_v<decltype(asc2_1206), 1> == 12);
static_assert(std::extent_v<decltype(asc2_1608), 0> == 95 && std::extent_v<decltype(asc2_1608), 1> == 16);
static_assert(std::extent_v<decltype(asc2_2412), 0> == 95 && std::extent_v<decltype(asc2_2412), 1> == 36);

namespace {

// Code of the glyph at index 0 in every table; `glyph` subtracts it without a check, so callers
// must not pass a smaller code.
constexpr unsigned kFirstCode = 0x20;

struct Font {
  const char* name;
  std::span<const unsigned char> bytes;  // the whole table
  // Codes run from kFirstCode up to, but not including, kFirstCode + glyph_count.
  int glyph_count;
  int columns;
  // Stored rows, a multiple of 8, which can exceed the rows actually drawn: asc2_1206 stores 16
  // and uses 12.
  int rows;
  int baseline_row;             // the row every digit stands on
  std::set<int> point_columns;  // where the '.' is lit
};

// Takes the table by reference to a two-dimensional array so that both extents are deduced instead
// of repeated by hand. The span only views the table. Rows follow from the byte count, which
// `columns` must divide: 36 bytes at 12 columns give 3 pages, hence 24 rows.
template <std::size_t Glyphs, std::size_t Bytes>
Font describe(const char* name, const unsigned char (&table)[Glyphs][Bytes], int columns, int baseline_row,
              std::set<int> point_columns) {
  return {name,
          std::span<const unsigned char>(&table[0][0], Glyphs * Bytes),
          static_cast<int>(Glyphs),
          columns,
          static_cast<int>(Bytes) / columns * 8,
          baseline_row,
          std::move(point_columns)};
}

// Built on the first call and kept until the program ends, so the references handed out by
// `font_named` stay valid.
const std::vector<Font>& fonts() {
  static const std::vector<Font> kFonts{
      describe("asc2_0806", asc2_0806, 6, 6, {2, 3}),
      describe("asc2_1206", asc2_1206, 6, 9, {1}),
      describe("asc2_1608", asc2_1608, 8, 13, {1, 2}),
      describe("asc2_2412", asc2_2412, 12, 20, {2, 3, 4}),
  };
  return kFonts;
}

// The name must be one of the four listed in `fonts`, because the search result is dereferenced
// directly. The comparison is by content, since `name` is a string_view.
const Font& font_named(std::string_view name) {
  const auto& all = fonts();
  return *std::find_if(all.begin(), all.end(), [name](const Font& font) { return font.name == name; });
}

// In asc2_2412 a glyph takes 12 * 24 / 8 = 36 bytes, so '0' is index 16 and starts at byte 576.
std::span<const unsigned char> glyph(const Font& font, unsigned code) {
  const auto size = static_cast<std::size_t>(font.columns * font.rows / 8);
  return font.bytes.subspan((code - kFirstCode) * size, size);
}

// Bytes run left to right across a page of eight rows, then on to the next page, with bit 0 as the
// topmost row. Column 2, row 20 of asc2_2412 is byte 20 / 8 * 12 + 2 = 26, bit 4.
bool lit(const Font& font, unsigned code, int column, int row) {
  const unsigned byte = glyph(font, code)[static_cast<std::size_t>(row / 8 * font.columns + column)];
  return ((byte >> (row % 8)) & 1U) != 0;
}

// The sets are ordered, so their ends give the extremes. `top` and `bottom` need a glyph with ink;
// check `empty` first where a blank one is possible.
struct Ink {
  std::set<int> rows;
  std::set<int> columns;
  [[nodiscard]] bool empty() const { return rows.empty(); }
  [[nodiscard]] int top() const { return *rows.begin(); }
  [[nodiscard]] int bottom() const { return *rows.rbegin(); }
};

Ink ink_of(const Font& font, unsigned code) {
  Ink ink;
  for (int row = 0; row < font.rows; ++row) {
    for (int column = 0; column < font.columns; ++column) {
      if (lit(font, code, column, row)) {
        ink.rows.insert(row);
        ink.columns.insert(column);
      }
    }
  }
  return ink;
}

// The cast prints the character itself, while the uncast code prints as a hexadecimal number: 'A'
// (0x41).
std::string character_text(unsigned code) {
  std::ostringstream text;
  text << "'" << static_cast<char>(code) << "' (0x" << std::hex << code << ")";
  return text.str();
}

// Turns bytes into text so that a mismatch shows up as readable hex pairs; 0x00, 0x3E becomes "00
// 3E".
std::string hex(std::span<const unsigned char> bytes) {
  std::string text;
  for (const unsigned char byte : bytes) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

// ---- the committed tables

TEST(LumbrixFontTables, HouseGlyphsAreExact) {
  struct Case {
    const char* font;
    unsigned code;
    std::vector<unsigned char> bytes;
  };
  std::vector<unsigned char> point_2412(36, 0x00);
  // Bytes 24 to 35 are the third page, rows 16 to 23, so these are columns 2 to 4. 0x1C sets bits
  // 2 to 4, which light rows 18 to 20 and end on the baseline.
  point_2412[26] = point_2412[27] = point_2412[28] = 0x1C;
  const std::vector<Case> cases{
      {"asc2_0806", ' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"asc2_0806", '0', {0x00, 0x3E, 0x51, 0x49, 0x45, 0x3E}},
      {"asc2_0806", 'A', {0x00, 0x7C, 0x12, 0x11, 0x12, 0x7C}},
      {"asc2_0806", '.', {0x00, 0x00, 0x60, 0x60, 0x00, 0x00}},
      {"asc2_0806", 0x7B, {0x14, 0x14, 0x14, 0x14, 0x14, 0x14}},  // double bar, last glyph of the table
      {"asc2_1206", '0', {0xF8, 0x04, 0x04, 0x04, 0xF8, 0x00, 0x01, 0x02, 0x02, 0x02, 0x01, 0x00}},
      {"asc2_1206", '.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {"asc2_1608",
       '0',
       {0x00, 0xE0, 0x10, 0x08, 0x08, 0x10, 0xE0, 0x00,  //
        0x00, 0x0F, 0x10, 0x20, 0x20, 0x10, 0x0F, 0x00}},
      {"asc2_1608",
       'A',
       {0x00, 0x00, 0xC0, 0x38, 0xE0, 0x00, 0x00, 0x00,  //
        0x20, 0x3C, 0x23, 0x02, 0x02, 0x27, 0x38, 0x20}},
      {"asc2_1608",
       '.',
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
        0x00, 0x30, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"asc2_2412", '0', {0x00, 0x00, 0x80, 0xC0, 0x60, 0x20, 0x20, 0x60, 0xC0, 0x80, 0x00, 0x00,  //
                          0x00, 0xFE, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFE, 0x00,  //
                          0x00, 0x01, 0x07, 0x0E, 0x18, 0x10, 0x10, 0x18, 0x0E, 0x07, 0x01, 0x00}},
      {"asc2_2412", '.', point_2412},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(hex(glyph(font_named(test.font), test.code)), hex(test.bytes))
        << test.font << " " << character_text(test.code);
  }
}

TEST(LumbrixFontTables, EveryCharacterButSpaceHasInk) {
  for (const Font& font : fonts()) {
    EXPECT_TRUE(ink_of(font, ' ').empty()) << font.name;
    for (unsigned code = kFirstCode + 1; code < kFirstCode + static_cast<unsigned>(font.glyph_count); ++code) {
      EXPECT_FALSE(ink_of(font, code).empty()) << font.name << " " << character_text(code) << " is blank";
    }
  }
}

TEST(LumbrixFontTables, TwelvePixelCellsKeepRowsTwelveToFifteenEmpty) {
  const Font& font = font_named("asc2_1206");
  for (unsigned code = kFirstCode; code < kFirstCode + static_cast<unsigned>(font.glyph_count); ++code) {
    const Ink ink = ink_of(font, code);
    // A blank glyph such as the space has no bottom row to read.
    if (!ink.empty()) {
      EXPECT_LE(ink.bottom(), 11) << character_text(code);
    }
  }
}

TEST(LumbrixFontTables, SixByEightKeepsColumnZeroAsTheGap) {
  const Font& font = font_named("asc2_0806");
  // Stops before 0x7B, the double bar, whose column 0 is lit (0x14) because it fills the full cell
  // width.
  for (unsigned code = kFirstCode; code < 0x7B; ++code) {
    EXPECT_EQ(glyph(font, code)[0], 0x00) << character_text(code);
  }
}

TEST(LumbrixFontTables, DigitsStandOnOneBaseline) {
  for (const Font& font : fonts()) {
    for (unsigned code = '0'; code <= '9'; ++code) {
      EXPECT_EQ(ink_of(font, code).bottom(), font.baseline_row) << font.name << " " << character_text(code);
    }
  }
}

TEST(LumbrixFontTables, PointSitsOnTheBaselineWithinTheFirstFiveColumns) {
  for (const Font& font : fonts()) {
    const Ink point = ink_of(font, '.');
    // Must be fatal: the checks below dereference the last column and the bottom row.
    ASSERT_FALSE(point.empty()) << font.name;
    EXPECT_EQ(point.columns, font.point_columns) << font.name;
    EXPECT_LT(*point.columns.rbegin(), 5) << font.name;
    EXPECT_EQ(point.bottom(), font.baseline_row) << font.name;
  }
}

TEST(LumbrixFontTables, MinusIsOneBarAcrossTheMiddleOfTheDigits) {
  for (const Font& font : fonts()) {
    // Starts one past the last row, so the first digit measured always replaces it.
    int digit_top = font.rows;
    for (unsigned code = '1'; code <= '9'; ++code) digit_top = std::min(digit_top, ink_of(font, code).top());
    const Ink minus = ink_of(font, '-');
    // With exactly one lit row, `top` is the row of the whole bar in the checks that follow.
    ASSERT_EQ(minus.rows.size(), 1U) << font.name;
    EXPECT_GT(minus.top(), digit_top) << font.name;
    EXPECT_LT(minus.top(), font.baseline_row) << font.name;
    // Within a third of the digit height of the middle.
    const int middle_twice = digit_top + font.baseline_row;
    // Both sides of the subtraction are doubled so that a middle between two rows needs no
    // fraction. With digits from row 0 to row 6, middle_twice is 6 and the limit is 7 / 3 = 2, so
    // a bar on rows 2 to 4 passes and one on row 1 (difference 4) fails.
    EXPECT_LE(std::abs(2 * minus.top() - middle_twice), (font.baseline_row - digit_top + 1) / 3) << font.name;
    EXPECT_GE(minus.columns.size(), 4U) << font.name;
  }
}

// ---- the generator

using RunResult = test_support::CommandResult;

// Has to be a constant expression because it is the template argument of the fixture below.
constexpr test_support::Generator kFontgen{"lumbrix_fontgen", LUMBRIX_FONTGEN_PATH, "LumbrixFont.h",
                                           LUMBRIX_FONT_HEADER_PATH, "xfonts-base xfonts-terminus"};
using LumbrixFontgen = test_support::GeneratorTest<kFontgen>;

TEST_F(LumbrixFontgen, RegeneratesTheCommittedHeaderByteForByte) { expect_committed_header(); }

TEST_F(LumbrixFontgen, RefusesAFontTooBigForTheCellInsteadOfClipping) {
  const std::string big_font = "/usr/share/fonts/X11/misc/ter-u24b_unicode.pcf.gz";
  const RunResult result = run({"--out", header().string(), "--font-1206", big_font});
  // Status 3 is how the generator reports a font it cannot find, so a machine without the fonts
  // skips here; a font that does not fit must give status 1.
  if (result.status == 3) GTEST_SKIP() << "source fonts are not installed:\n" << result.output;
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("of asc2_1206"), std::string::npos) << result.output;
  // The refusal must leave no partial header behind.
  EXPECT_FALSE(std::filesystem::exists(header()));
}

TEST_F(LumbrixFontgen, RejectsBadCommandLinesWithoutWritingAHeader) {
  const std::string out = header().string();
  const std::string missing = missing_font();
  const std::string not_a_font = make_non_font();

  expect_shared_refusals();
  // A missing file gives status 3 and a message naming the path, the table, the package and the
  // option. A file that exists but is no font gives status 1; that case overrides all five font
  // options, so its outcome does not hang on which fonts are installed.
  const std::vector<BadCall> cases{
      {{"--out", out, "--font-1608", missing}, 3, {missing, "asc2_1608", "xfonts-terminus", "--font-1608"}},
      {{"--out", out, "--font-0806", not_a_font, "--font-0806-dots", not_a_font, "--font-1206", not_a_font,
        "--font-1608", not_a_font, "--font-2412", not_a_font},
       1,
       {"cannot read font file", not_a_font}},
  };
  for (const BadCall& bad : cases) expect_refused(bad, out);
}

}  // namespace
