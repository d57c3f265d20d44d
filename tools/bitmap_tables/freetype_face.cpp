// A FreeType face of the table generators and its glyphs as lit pixels.

#include "tools/bitmap_tables/freetype_face.h"

#include FT_BDF_H
#include FT_BITMAP_H

#include <cstddef>
#include <cstdio>

#include "tools/bitmap_tables/generator.h"

namespace bitmap_tables {
namespace {

// A bitmap converted to one byte per pixel; FreeType owns its buffer.
class ConvertedBitmap {
 public:
  explicit ConvertedBitmap(FT_Library library) : library_(library) { FT_Bitmap_Init(&bitmap_); }
  ~ConvertedBitmap() { FT_Bitmap_Done(library_, &bitmap_); }
  ConvertedBitmap(const ConvertedBitmap&) = delete;
  ConvertedBitmap& operator=(const ConvertedBitmap&) = delete;
  FT_Bitmap* get() { return &bitmap_; }

 private:
  FT_Library library_;
  FT_Bitmap bitmap_;
};

}  // namespace

std::string code_point_text(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

FreetypeFace::FreetypeFace() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw GeneratorError("cannot start FreeType");
  library_.reset(library);
}

void FreetypeFace::open(const std::string& path, FT_Long index) {
  face_.reset();
  FT_Face face = nullptr;
  if (FT_New_Face(library_.get(), path.c_str(), index, &face) != 0) {
    throw GeneratorError("cannot read font file " + path + " (not a font FreeType can open)");
  }
  face_.reset(face);
}

void FreetypeFace::select_first_strike(const std::string& path) {
  if (!FT_HAS_FIXED_SIZES(face_.get()) || face_->num_fixed_sizes < 1) {
    throw GeneratorError("font file " + path + " holds no bitmap strike; a bitmap font is needed");
  }
  if (FT_Select_Size(face_.get(), 0) != 0) throw GeneratorError("cannot select the bitmap strike of " + path);
}

std::string FreetypeFace::bdf_property(const char* name) const {
  BDF_PropertyRec value{};
  if (FT_Get_BDF_Property(face_.get(), name, &value) != 0) return {};
  if (value.type != BDF_PROPERTY_TYPE_ATOM || value.u.atom == nullptr) return {};
  return value.u.atom;
}

std::vector<InkPixel> FreetypeFace::ink(FT_UInt index, char32_t code, const std::string& path) const {
  // Hinted monochrome rendering: strokes snap to whole pixels as they must on
  // a 1-bit panel, instead of a grey edge thresholded at random.
  if (FT_Load_Glyph(face_.get(), index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    throw GeneratorError("cannot render " + code_point_text(code) + " from " + path);
  }
  const FT_GlyphSlot slot = face_->glyph;

  // Bring every pixel mode to one byte per pixel, top row first.
  ConvertedBitmap converted(library_.get());
  if (FT_Bitmap_Convert(library_.get(), &slot->bitmap, converted.get(), 1) != 0) {
    throw GeneratorError("cannot convert the bitmap of " + code_point_text(code) + " from " + path);
  }
  const FT_Bitmap& bitmap = *converted.get();
  if (bitmap.pitch < 0 || (bitmap.rows > 0 && bitmap.buffer == nullptr)) {
    throw GeneratorError("unexpected bitmap layout for " + code_point_text(code) + " in " + path);
  }
  const int levels = bitmap.num_grays > 1 ? bitmap.num_grays : 2;
  std::vector<InkPixel> pixels;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      if (2 * static_cast<int>(line[column]) >= levels) {
        pixels.push_back({slot->bitmap_left + static_cast<int>(column), slot->bitmap_top - 1 - static_cast<int>(row)});
      }
    }
  }
  return pixels;
}

}  // namespace bitmap_tables
