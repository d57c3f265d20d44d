// A bitmap font of lumbrix_fontgen: its first strike, through the shared
// FreeType face of the table generators.

#include "bitmap_font.h"

namespace fontgen {

BitmapFont::BitmapFont(const std::string& path) : path_(path) {
  face_.open(path, 0);
  face_.select_first_strike(path);
}

std::vector<InkPixel> BitmapFont::ink(char32_t code) const {
  const FT_UInt index = FT_Get_Char_Index(face_.face(), code);
  if (index == 0) {
    throw FontgenError("font " + path_ + " has no glyph for " + bitmap_tables::code_point_text(code));
  }
  return face_.ink(index, code, path_);
}

std::string BitmapFont::property(const char* name) const { return face_.bdf_property(name); }

}  // namespace fontgen
