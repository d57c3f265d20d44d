#pragma once

// The four ASCII glyph tables of the Lumbrix display driver: which font each
// one comes from, how a font glyph is placed in the table's cell, the page
// bitmap byte layout, and the text of the generated header.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap_font.h"
#include "tools/bitmap_tables/cell.h"

namespace fontgen {

// Every table starts at the space character.
inline constexpr char32_t kFirstCode = 0x20;
using bitmap_tables::kBandRows;

// A font file a table is drawn from: its option, Debian path and package,
// and its licence.
struct FontSource : bitmap_tables::FontFile {
  std::string_view licence;  // comment lines for the header

  [[nodiscard]] bool present() const { return !option.empty(); }
};

struct TableSpec {
  std::string_view name;             // identifier of the table in the header
  FontSource font;                   // draws every character not listed below
  FontSource companion;              // optional second font, same placement...
  std::string_view companion_chars;  // ...for these characters
  std::string_view companion_why;
  int columns = 0;         // cell width in pixels
  int rows = 0;            // cell height in pixels, whole bands of 8 rows
  int glyph_rows = 0;      // rows from the top that a glyph may light
  char32_t last_code = 0;  // last character in the table
  int baseline_row = 0;    // cell row on which the font's baseline row (y == 0) lands
  int column_offset = 0;   // cell column of the font's x == 0

  [[nodiscard]] int glyph_count() const { return static_cast<int>(last_code - kFirstCode) + 1; }
  [[nodiscard]] int bands() const { return rows / kBandRows; }
  [[nodiscard]] int bytes_per_glyph() const { return bands() * columns; }
  [[nodiscard]] int table_bytes() const { return glyph_count() * bytes_per_glyph(); }
};

// The tables in the order the header declares them: 0806, 1206, 1608, 2412.
std::span<const TableSpec> table_specs();

// One glyph cell, lit or dark pixels, row 0 at the top.
using bitmap_tables::Cell;

// What placing a font glyph into its cell took beyond the plain mapping.
struct Placement {
  Cell cell;
  int descender_rows_removed = 0;  // rows taken out just under the baseline
  int rows_moved_down = 0;         // shift of a glyph that reached above the cell
};

// Places the ink of a font glyph in a cell of `spec`:
//  1. font pixel (x, y) goes to column column_offset + x, row baseline_row - y;
//  2. ink below the glyph rows: the rows right under the baseline are taken out
//     (as many as the overflow) and what is below them moves up, so descenders
//     get shorter while the x-height and the baseline stay put;
//  3. ink above row 0: the glyph moves down just enough;
//  4. a glyph that still does not fit, or that leaves the cell sideways, stops
//     the generator (FontgenError naming the character): nothing is clipped.
Placement place_glyph(std::span<const InkPixel> ink, const TableSpec& spec, char32_t code);

// Page bitmap: band by band from the top; in a band one byte per column, left
// to right; bit 0 is the band's top row.
using bitmap_tables::pack_cell;
// The inverse, from one glyph's bytes (bytes.size() == spec.bytes_per_glyph()).
Cell unpack_glyph(std::span<const std::uint8_t> bytes, const TableSpec& spec);

// A glyph that the product keeps in a fixed shape instead of the font's.
struct HouseGlyph {
  std::string_view table;
  char32_t code;
  std::string_view name;  // how the header names it, when not by its character
  std::string_view why;
  std::span<const std::uint8_t> bytes;
};
std::span<const HouseGlyph> house_glyphs();

// What the header tells about a source font.
struct FontRecord {
  std::string path;
  std::string name;       // XLFD name from the font, if it has one
  std::string copyright;  // the font's COPYRIGHT property
  std::string notice;     // the font's NOTICE property
};

struct GeneratedTable {
  const TableSpec* spec = nullptr;
  std::vector<std::uint8_t> bytes;  // glyph_count() * bytes_per_glyph(), table order
  FontRecord font;
  FontRecord companion;            // path empty: the table has no companion font
  std::vector<std::string> notes;  // adjustments and house glyphs, for the header

  [[nodiscard]] std::span<const std::uint8_t> glyph(char32_t code) const;
};

// Renders every character of `spec` from `font` (the companion's characters
// from `companion`, which must be given when the table has one) and lays the
// house glyphs over the result. Throws FontgenError on a glyph that cannot be
// placed.
GeneratedTable build_table(const TableSpec& spec, const BitmapFont& font, const BitmapFont* companion);

// The complete text of LumbrixFont.h for the four tables.
std::string header_text(std::span<const GeneratedTable> tables);

}  // namespace fontgen
