#pragma once

// The four Chinese glyph tables of the Lumbrix display driver: the phrase
// they hold, which font each one is drawn from, how a font glyph is placed in
// its square cell, the page bitmap byte layout, and the text of the generated
// header.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "glyph_font.h"
#include "tools/bitmap_tables/cell.h"

namespace glyphgen {

using bitmap_tables::kBandRows;

// The marquee phrase, glyph 0 first; Hzk1 holds all of it, Hzk2..Hzk4 its
// first character.
inline constexpr std::u32string_view kPhrase = U"遥控器就绪，信号正常。";
inline constexpr std::string_view kPhraseMeaning = "Remote control ready, signal normal.";
inline constexpr std::string_view kPhraseReading = "yáokòngqì jiùxù, xìnhào zhèngcháng";

enum class FontKind { kBitmap, kOutline };

// A font file tables are drawn from: its option, Debian path and package,
// and how it is read and licensed.
struct FontSource : bitmap_tables::FontFile {
  FontKind kind = FontKind::kBitmap;
  std::string_view selector;       // bitmap: character set indexing it; outline: face family
  std::string_view licence;        // its licence, comment lines for the header
  bool full_licence_text = false;  // the header carries the SIL OFL text beside the first table from it
};

struct TableLayout {
  std::string_view name;      // identifier of the table in the header
  int size = 0;               // cell width and height in pixels
  std::u32string_view chars;  // one glyph per character, in table order
  const FontSource* font = nullptr;
  int column_offset = 0;  // cell column of the font's x == 0
  int baseline_row = 0;   // cell row on which the font's baseline row (y == 0) lands

  [[nodiscard]] int glyph_count() const { return static_cast<int>(chars.size()); }
  [[nodiscard]] int bands() const { return size / kBandRows + (size % kBandRows != 0 ? 1 : 0); }
  [[nodiscard]] int bytes_per_glyph() const { return bands() * size; }
};

// The tables in the order the header declares them: Hzk1 (16), Hzk2 (24),
// Hzk3 (32), Hzk4 (64).
std::span<const TableLayout> table_layouts();
// The distinct fonts those tables use, each once.
std::vector<const FontSource*> font_sources();

// One square glyph cell, lit or dark pixels, row 0 at the top.
using bitmap_tables::Cell;

// Places the ink of a font glyph in a cell of `layout`: font pixel (x, y) goes
// to column column_offset + x, row baseline_row - y. Ink that would land
// outside the cell or in its rightmost column (kept empty, so that glyphs
// painted side by side never touch) stops the generator with a GlyphgenError
// naming the character: nothing is clipped or moved silently.
Cell place_glyph(std::span<const InkPixel> ink, const TableLayout& layout, char32_t code);

// Page bitmap: band by band from the top; in a band one byte per column, left
// to right; bit 0 is the band's top row.
using bitmap_tables::pack_cell;
Cell unpack_glyph(std::span<const std::uint8_t> bytes, int size);

struct GeneratedTable {
  const TableLayout* layout = nullptr;
  std::vector<std::uint8_t> bytes;  // glyph_count() * bytes_per_glyph(), table order
  std::string font_path;
  FontFacts font;

  [[nodiscard]] std::span<const std::uint8_t> glyph(int index) const;
};

// Renders every character of `layout` from `font`. Throws GlyphgenError on a
// glyph that cannot be placed.
GeneratedTable build_table(const TableLayout& layout, const GlyphFont& font, const std::string& font_path);

// The complete text of LumbrixGlyphs.h for the four tables.
std::string header_text(std::span<const GeneratedTable> tables);

}  // namespace glyphgen
