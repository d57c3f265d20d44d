#include "bitmap_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H
#include FT_BITMAP_H

#include <cstdio>

namespace fontgen {
namespace {

std::string hex_code(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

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

struct BitmapFont::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

BitmapFont::BitmapFont(const std::string& path) : path_(path), impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library) != 0) {
    impl_->library = nullptr;
    throw FontgenError("cannot start FreeType");
  }
  if (FT_New_Face(impl_->library, path.c_str(), 0, &impl_->face) != 0) {
    impl_->face = nullptr;
    throw FontgenError("cannot read font file " + path + " (not a font FreeType can open)");
  }
  if (!FT_HAS_FIXED_SIZES(impl_->face) || impl_->face->num_fixed_sizes < 1) {
    throw FontgenError("font file " + path + " holds no bitmap strike; a bitmap font is needed");
  }
  if (FT_Select_Size(impl_->face, 0) != 0) {
    throw FontgenError("cannot select the bitmap strike of " + path);
  }
}

BitmapFont::~BitmapFont() = default;

std::vector<InkPixel> BitmapFont::ink(char32_t code) const {
  FT_Face face = impl_->face;
  const FT_UInt index = FT_Get_Char_Index(face, code);
  if (index == 0) {
    throw FontgenError("font " + path_ + " has no glyph for " + hex_code(code));
  }
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    throw FontgenError("cannot render " + hex_code(code) + " from " + path_);
  }
  const FT_GlyphSlot slot = face->glyph;

  // Bring every pixel mode to one byte per pixel, top row first.
  ConvertedBitmap converted(impl_->library);
  if (FT_Bitmap_Convert(impl_->library, &slot->bitmap, converted.get(), 1) != 0) {
    throw FontgenError("cannot convert the bitmap of " + hex_code(code) + " from " + path_);
  }
  const FT_Bitmap& bitmap = *converted.get();
  if (bitmap.pitch < 0 || (bitmap.rows > 0 && bitmap.buffer == nullptr)) {
    throw FontgenError("unexpected bitmap layout for " + hex_code(code) + " in " + path_);
  }
  const int levels = bitmap.num_grays > 1 ? bitmap.num_grays : 2;

  std::vector<InkPixel> pixels;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      if (2 * static_cast<int>(line[column]) >= levels) {
        pixels.push_back({slot->bitmap_left + static_cast<int>(column),
                          slot->bitmap_top - 1 - static_cast<int>(row)});
      }
    }
  }
  return pixels;
}

std::string BitmapFont::property(const char* name) const {
  BDF_PropertyRec value{};
  if (FT_Get_BDF_Property(impl_->face, name, &value) != 0) return {};
  if (value.type != BDF_PROPERTY_TYPE_ATOM || value.u.atom == nullptr) return {};
  return value.u.atom;
}

}  // namespace fontgen
