#include "preview.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace glyphgen {
namespace {

constexpr int kMargin = 8;  // page border and gaps, cell pixels
constexpr std::uint8_t kPage = 150;
constexpr std::uint8_t kLit = 255;
constexpr std::uint8_t kDark = 0;
constexpr std::uint8_t kGapColumn = 60;  // the empty rightmost column, lit-on-dark rendering

class Canvas {
 public:
  Canvas(int width, int height)
      : width_(width),
        height_(height),
        pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kPage) {}
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  void set(int x, int y, std::uint8_t value) {
    if (x >= 0 && x < width_ && y >= 0 && y < height_) {
      pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = value;
    }
  }
  [[nodiscard]] const std::uint8_t* row(int y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
};

// One glyph at (x, y) in cell pixels; inverted paints as mode 0 does.
void draw_glyph(Canvas& canvas, int x, int y, const GeneratedTable& table, int glyph, bool inverted) {
  const int size = table.layout->size;
  const Cell cell = unpack_glyph(table.glyph(glyph), size);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const bool on = cell.lit(column, row) != inverted;
      std::uint8_t level = on ? kLit : kDark;
      if (!inverted && !on && column == size - 1) level = kGapColumn;
      for (int dy = 0; dy < kPreviewScale; ++dy) {
        for (int dx = 0; dx < kPreviewScale; ++dx) {
          canvas.set((x + column) * kPreviewScale + dx, (y + row) * kPreviewScale + dy, level);
        }
      }
    }
  }
}

struct PngWriter {
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (file != nullptr) std::fclose(file);
  }
};

void save(const Canvas& canvas, const std::string& path) {
  PngWriter writer;
  writer.file = std::fopen(path.c_str(), "wb");
  if (writer.file == nullptr) throw GlyphgenError("cannot write " + path + ": " + std::strerror(errno));
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer.png != nullptr) writer.info = png_create_info_struct(writer.png);
  if (writer.png == nullptr || writer.info == nullptr) throw GlyphgenError("cannot start libpng");
  if (setjmp(png_jmpbuf(writer.png)) != 0) throw GlyphgenError("cannot write " + path);
  png_init_io(writer.png, writer.file);
  png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(canvas.width()),
               static_cast<png_uint_32>(canvas.height()), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer.png, writer.info);
  for (int y = 0; y < canvas.height(); ++y) png_write_row(writer.png, canvas.row(y));
  png_write_end(writer.png, nullptr);
  if (std::fflush(writer.file) != 0) throw GlyphgenError("cannot write " + path + ": " + std::strerror(errno));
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
  Canvas canvas(width * kPreviewScale, height * kPreviewScale);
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
  save(canvas, path);
}

}  // namespace glyphgen
