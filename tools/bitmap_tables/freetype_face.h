#pragma once

// FreeType for the table generators: one face of a font file with a FreeType
// instance of its own, and its glyphs rendered monochrome as the pixels they
// light.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <vector>

namespace bitmap_tables {

// One lit pixel of a glyph, relative to the glyph origin: x grows to the
// right, y grows upwards; y == 0 is the row that sits on the baseline.
struct InkPixel {
  int x = 0;
  int y = 0;
};

// A code point as "U+0041" or "U+9065", for messages and comments.
std::string code_point_text(char32_t code);

class FreetypeFace {
 public:
  // Starts FreeType; no face is open yet. Throws GeneratorError. The
  // instance and its face are owned: a FreetypeFace moves but never copies.
  FreetypeFace();

  // Opens face `index` of the font (or font collection) at `path` in place of
  // the face open before. Throws GeneratorError when FreeType cannot read it.
  void open(const std::string& path, FT_Long index);
  // Selects the first bitmap strike of the open face, the font at `path`.
  // Throws GeneratorError when it has none.
  void select_first_strike(const std::string& path);

  [[nodiscard]] FT_Face face() const { return face_.get(); }

  // A textual BDF/PCF property ("FONT", "COPYRIGHT", ...), or an empty string
  // when the font does not carry it.
  [[nodiscard]] std::string bdf_property(const char* name) const;

  // The lit pixels of glyph `index`, the glyph of `code` in the font at
  // `path`, rendered hinted in monochrome at the face's current size, in the
  // bitmap's order (top row first, left to right). Throws GeneratorError.
  [[nodiscard]] std::vector<InkPixel> ink(FT_UInt index, char32_t code, const std::string& path) const;

 private:
  struct LibraryDone {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
  };
  struct FaceDone {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
  };
  // The face is declared last so that it is released before its library.
  std::unique_ptr<FT_LibraryRec_, LibraryDone> library_;
  std::unique_ptr<FT_FaceRec_, FaceDone> face_;
};

}  // namespace bitmap_tables
