#include "preview.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace fontgen {
namespace {

constexpr int kMargin = 8;           // page border, display pixels
constexpr int kGap = 4;              // between blocks of one table
constexpr int kSectionGap = 12;      // between tables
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

class Canvas {
 public:
  Canvas(int width, int height)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kPage) {}
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  void set(int x, int y, std::uint8_t value) {
    if (x >= 0 && x < width_ && y >= 0 && y < height_) {
      pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = value;
    }
  }
  [[nodiscard]] std::uint8_t at(int x, int y) const {
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
  }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
};

void draw_glyph(Canvas& canvas, int x, int y, const GeneratedTable& table, char32_t code, const Ink& ink, bool alternate) {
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

void draw_text(Canvas& canvas, int x, int y, const GeneratedTable& table, std::string_view text, const Ink& ink) {
  for (char character : text) {
    draw_glyph(canvas, x, y, table, drawable(table, character), ink, false);
    x += table.spec->columns;
  }
}

int grid_rows(const TableSpec& spec) { return (spec.glyph_count() + kGlyphsPerRow - 1) / kGlyphsPerRow; }

void draw_grid(Canvas& canvas, int x, int y, const GeneratedTable& table, const Ink& ink) {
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

// libpng reports errors by longjmp; this function keeps no C++ object that a
// jump could skip. Returns an error text, or nullptr on success.
const char* write_png(std::FILE* file, png_uint_32 width, png_uint_32 height, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return "libpng could not start";
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "libpng could not start";
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "libpng failed while writing";
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return nullptr;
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

  Canvas canvas(width, height);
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

  const int scaled_width = canvas.width() * kPreviewScale;
  const int scaled_height = canvas.height() * kPreviewScale;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(scaled_width) * static_cast<std::size_t>(scaled_height));
  std::vector<png_bytep> rows(static_cast<std::size_t>(scaled_height));
  for (int row = 0; row < scaled_height; ++row) {
    png_bytep line = image.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(scaled_width);
    rows[static_cast<std::size_t>(row)] = line;
    for (int column = 0; column < scaled_width; ++column) {
      line[column] = canvas.at(column / kPreviewScale, row / kPreviewScale);
    }
  }

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw FontgenError("cannot write preview " + path + ": " + std::strerror(errno));
  const char* error = write_png(file, static_cast<png_uint_32>(scaled_width), static_cast<png_uint_32>(scaled_height),
                                rows.data());
  const bool closed = std::fclose(file) == 0;
  if (error != nullptr) throw FontgenError("cannot write preview " + path + ": " + error);
  if (!closed) throw FontgenError("cannot write preview " + path + ": " + std::strerror(errno));
}

}  // namespace fontgen
