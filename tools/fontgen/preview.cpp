// The PNG preview of lumbrix_fontgen's tables, drawn on the shared grey
// canvas of the table generators.

#include "preview.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "tools/bitmap_tables/grey_png.h"

namespace fontgen {
namespace {

constexpr int kMargin = 8;       // page border, display pixels
constexpr int kGap = 4;          // between blocks of one table
constexpr int kSectionGap = 12;  // between tables
constexpr int kGlyphsPerRow = 32;
constexpr std::uint8_t kPage = 150;  // page around the display areas
constexpr std::string_view kSample = "-12.5 0.0 3.14 -0.75 7.4V 12:34";

// Lit and dark levels of one rendering; dark alternates per cell so that the
// cell edges show while neighbouring glyphs still read as on the display.
struct Ink {
  std::uint8_t lit;
  std::uint8_t dark;
  std::uint8_t dark_alternate;
};
constexpr Ink kNormal{255, 0, 45};
constexpr Ink kInverted{0, 255, 205};
constexpr Ink kLabel{0, kPage, kPage};

using bitmap_tables::GreyCanvas;

void draw_glyph(GreyCanvas& canvas, int x, int y, const GeneratedTable& table, char32_t code, const Ink& ink,
                bool alternate) {
  const TableSpec& spec = *table.spec;
  const Cell cell = unpack_glyph(table.glyph(code), spec);
  for (int row = 0; row < spec.rows; ++row) {
    for (int column = 0; column < spec.columns; ++column) {
      const std::uint8_t dark = alternate ? ink.dark_alternate : ink.dark;
      canvas.set(x + column, y + row, cell.lit(column, row) ? ink.lit : dark);
    }
  }
}

char32_t drawable(const GeneratedTable& table, char character) {
  const auto code = static_cast<char32_t>(static_cast<unsigned char>(character));
  return code >= kFirstCode && code <= table.spec->last_code ? code : U'?';
}

void draw_text(GreyCanvas& canvas, int x, int y, const GeneratedTable& table, std::string_view text, const Ink& ink) {
  for (char character : text) {
    draw_glyph(canvas, x, y, table, drawable(table, character), ink, false);
    x += table.spec->columns;
  }
}

int grid_rows(const TableSpec& spec) { return (spec.glyph_count() + kGlyphsPerRow - 1) / kGlyphsPerRow; }

void draw_grid(GreyCanvas& canvas, int x, int y, const GeneratedTable& table, const Ink& ink) {
  const TableSpec& spec = *table.spec;
  for (int index = 0; index < spec.glyph_count(); ++index) {
    const int grid_row = index / kGlyphsPerRow;
    const int grid_column = index % kGlyphsPerRow;
    draw_glyph(canvas, x + grid_column * spec.columns, y + grid_row * spec.rows, table,
               kFirstCode + static_cast<char32_t>(index), ink, (grid_row + grid_column) % 2 != 0);
  }
}

int section_height(const TableSpec& spec, int label_rows) {
  return label_rows + kGap + 2 * (grid_rows(spec) * spec.rows + kGap) + 2 * spec.rows;
}

// The message of a failed write, after "cannot write preview <path>: ".
std::string failure_text(const bitmap_tables::PngFailure& failure) {
  switch (failure.step) {
    case bitmap_tables::PngFailure::Step::kStart:
      return "libpng could not start";
    case bitmap_tables::PngFailure::Step::kWrite:
      return "libpng failed while writing";
    case bitmap_tables::PngFailure::Step::kOpen:
    case bitmap_tables::PngFailure::Step::kClose:
      break;
  }
  return std::strerror(failure.error_number);
}

}  // namespace

void write_preview(const std::string& path, std::span<const GeneratedTable> tables) {
  if (tables.empty()) throw FontgenError("no tables to preview");
  const GeneratedTable& label_font = tables.front();  // the smallest table labels every section
  const int label_rows = label_font.spec->rows;

  int width = 0;
  int height = kMargin;
  for (const GeneratedTable& table : tables) {
    width = std::max(width, kGlyphsPerRow * table.spec->columns);
    width = std::max(width, static_cast<int>(kSample.size()) * table.spec->columns);
    height += section_height(*table.spec, label_rows) + kSectionGap;
  }
  width += 2 * kMargin;
  height += kMargin - kSectionGap;

  GreyCanvas canvas(width, height, kPage);
  int y = kMargin;
  for (const GeneratedTable& table : tables) {
    const TableSpec& spec = *table.spec;
    const std::string label = std::string(spec.name) + "  " + std::to_string(spec.columns) + "x" +
                              std::to_string(spec.rows) + "  " + std::to_string(spec.glyph_count()) + " glyphs";
    draw_text(canvas, kMargin, y, label_font, label, kLabel);
    y += label_rows + kGap;
    draw_grid(canvas, kMargin, y, table, kNormal);
    y += grid_rows(spec) * spec.rows + kGap;
    draw_grid(canvas, kMargin, y, table, kInverted);
    y += grid_rows(spec) * spec.rows + kGap;
    draw_text(canvas, kMargin, y, table, kSample, kNormal);
    y += spec.rows;
    draw_text(canvas, kMargin, y, table, kSample, kInverted);
    y += spec.rows + kSectionGap;
  }

  if (const auto failure = bitmap_tables::write_grey_png(path, canvas.scaled(kPreviewScale))) {
    throw FontgenError("cannot write preview " + path + ": " + failure_text(*failure));
  }
}

}  // namespace fontgen
