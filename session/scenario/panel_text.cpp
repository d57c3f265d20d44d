#include "session/scenario/panel_text.hpp"

#include <cstdint>
#include <optional>

#include "LumbrixFont.h"

namespace scenario {
namespace {

constexpr int kFirstCode = 0x20;
constexpr int kPointColumns = 5;  // where a decimal's fraction starts in the point's cell

struct Font {
  const unsigned char* glyphs;
  int count;   // glyphs in the table, from 0x20
  int bytes;   // per glyph
  int width;   // columns of a cell: the pitch of the driver's text
  int height;  // rows of a cell: whole bands of 8
};

std::optional<Font> font_of(int size) {
  switch (size) {
    case 8:
      return Font{&asc2_0806[0][0], 92, 6, 6, 8};
    case 12:
      return Font{&asc2_1206[0][0], 95, 12, 6, 16};
    case 16:
      return Font{&asc2_1608[0][0], 95, 16, 8, 16};
    case 24:
      return Font{&asc2_2412[0][0], 95, 36, 12, 24};
    default:
      return std::nullopt;
  }
}

bool glyph_pixel(const Font& font, int code, int column, int row) {
  const unsigned char* glyph = font.glyphs + static_cast<std::ptrdiff_t>((code - kFirstCode) * font.bytes);
  const int index = (row / 8) * font.width + column;
  if (index >= font.bytes) return false;
  return ((glyph[index] >> (row % 8)) & 1U) != 0;
}

bool lit(const sim::GlassFrame& frame, int x, int y) { return frame.at(x, y) != 0; }

// Does the cell at (x, y), columns [0, columns), show `code` in normal or in
// inverse video?
bool cell_shows(const sim::GlassFrame& frame, const Font& font, int x, int y, int code, int columns) {
  bool normal = true, inverse = true;
  for (int c = 0; c < columns && (normal || inverse); ++c) {
    for (int r = 0; r < font.height; ++r) {
      const bool want = glyph_pixel(font, code, c, r);
      const bool seen = lit(frame, x + c, y + r);
      normal = normal && seen == want;
      inverse = inverse && seen != want;
    }
  }
  return normal || inverse;
}

bool fits(const Font& font, int x, int y, int columns) {
  return x >= 0 && y >= 0 && x + columns <= sim::GlassFrame::kWidth && y + font.height <= sim::GlassFrame::kHeight;
}

// The character a cell shows over `columns` of its columns, or 0.
int match(const sim::GlassFrame& frame, const Font& font, int x, int y, int columns) {
  if (!fits(font, x, y, columns)) return 0;
  for (int code = kFirstCode; code < kFirstCode + font.count; ++code) {
    if (cell_shows(frame, font, x, y, code, columns)) return code;
  }
  return 0;
}

}  // namespace

std::string read_text(const sim::GlassFrame& frame, int x, int y, int size, std::size_t count) {
  const auto font = font_of(size);
  if (!font) return std::string(count, '?');
  std::string text;
  while (text.size() < count) {
    if (const int code = match(frame, *font, x, y, font->width); code != 0) {
      text += static_cast<char>(code);
      x += font->width;
      continue;
    }
    // A point whose cell the first fraction digit overlaps: the point in the
    // first five columns, a whole character from there on.
    if (match(frame, *font, x, y, kPointColumns) == '.' &&
        match(frame, *font, x + kPointColumns, y, font->width) != 0) {
      text += '.';
      x += kPointColumns;
      continue;
    }
    text += '?';
    x += font->width;
  }
  return text;
}

}  // namespace scenario
