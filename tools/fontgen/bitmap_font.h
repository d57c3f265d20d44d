#pragma once

// Read access to one strike of a bitmap font (PCF, gzip-compressed PCF, BDF or
// an OpenType bitmap font) through FreeType.

#include <string>
#include <vector>

#include "tools/bitmap_tables/freetype_face.h"
#include "tools/bitmap_tables/generator.h"

namespace fontgen {

// Anything that stops the generator: the message is meant for the person at
// the terminal.
using FontgenError = bitmap_tables::GeneratorError;

// One lit pixel of a glyph, relative to the glyph origin: x grows to the right,
// y grows upwards; y == 0 is the row that sits on the baseline.
using bitmap_tables::InkPixel;

class BitmapFont {
 public:
  // Opens the first bitmap strike of the font at `path`. Throws FontgenError
  // when the file cannot be read or holds no bitmap strike.
  explicit BitmapFont(const std::string& path);
  BitmapFont(const BitmapFont&) = delete;
  BitmapFont& operator=(const BitmapFont&) = delete;

  // The lit pixels of the glyph for a Unicode code point, in drawing order of
  // the font's bitmap (top row first, left to right). Throws FontgenError when
  // the font has no glyph for it.
  [[nodiscard]] std::vector<InkPixel> ink(char32_t code) const;

  // A textual BDF/PCF property ("FONT", "COPYRIGHT", "NOTICE", ...), or an
  // empty string when the font does not carry it.
  [[nodiscard]] std::string property(const char* name) const;

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
  bitmap_tables::FreetypeFace face_;
};

}  // namespace fontgen
