// The PNG preview of lumbrix_glyphgen's tables, drawn on the shared grey
// canvas of the table generators.

#include "preview.h"

#include <algorithm>
#include <cstring>

#include "tools/bitmap_tables/grey_png.h"

namespace glyphgen {
namespace {

constexpr int kMargin = 8;  // page border and gaps, cell pixels
constexpr std::uint8_t kPage = 150;
constexpr std::uint8_t kLit = 255;
constexpr std::uint8_t kDark = 0;
constexpr std::uint8_t kGapColumn = 60;  // the empty rightmost column, lit-on-dark rendering

using bitmap_tables::GreyCanvas;

// One glyph at (x, y) in cell pixels; inverted paints as mode 0 does.
void draw_glyph(GreyCanvas& canvas, int x, int y, const GeneratedTable& table, int glyph, bool inverted) {
  const int size = table.layout->size;
  const Cell cell = unpack_glyph(table.glyph(glyph), size);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const bool on = cell.lit(column, row) != inverted;
      std::uint8_t level = on ? kLit : kDark;
      if (!inverted && !on && column == size - 1) level = kGapColumn;
      canvas.set(x + column, y + row, level);
    }
  }
}

void save(const GreyCanvas& canvas, const std::string& path) {
  const auto failure = bitmap_tables::write_grey_png(path, canvas);
  if (!failure.has_value()) return;
  switch (failure->step) {
    case bitmap_tables::PngFailure::Step::kStart:
      throw GlyphgenError("cannot start libpng");
    case bitmap_tables::PngFailure::Step::kWrite:
      throw GlyphgenError("cannot write " + path);
    case bitmap_tables::PngFailure::Step::kOpen:
    case bitmap_tables::PngFailure::Step::kClose:
      break;
  }
  throw GlyphgenError("cannot write " + path + ": " + std::strerror(failure->error_number));
}

}  // namespace

void write_preview(const std::string& path, std::span<const GeneratedTable> tables) {
  // Each table takes two rows of glyphs (plain above, inverted below).
  int width = 0;
  int height = kMargin;
  for (const GeneratedTable& table : tables) {
    const int size = table.layout->size;
    width = std::max(width, kMargin + table.layout->glyph_count() * (size + 2) + kMargin);
    height += 2 * size + 2 + kMargin;
  }
  GreyCanvas canvas(width, height, kPage);
  int y = kMargin;
  for (const GeneratedTable& table : tables) {
    const int size = table.layout->size;
    for (int glyph = 0; glyph < table.layout->glyph_count(); ++glyph) {
      const int x = kMargin + glyph * (size + 2);
      draw_glyph(canvas, x, y, table, glyph, false);
      draw_glyph(canvas, x, y + size + 2, table, glyph, true);
    }
    y += 2 * size + 2 + kMargin;
  }
  save(canvas.scaled(kPreviewScale), path);
}

}  // namespace glyphgen
