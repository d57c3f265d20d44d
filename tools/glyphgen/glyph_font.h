#pragma once

// Read access to the CJK fonts the Chinese glyph tables are drawn from,
// through FreeType: a bitmap font (PCF/BDF) indexed by a national character
// set such as GB 2312, or one face of an outline font collection rendered
// monochrome at a pixel size.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bitmap_tables/freetype_face.h"
#include "tools/bitmap_tables/generator.h"

namespace glyphgen {

// Anything that stops the generator: the message is meant for the person at
// the terminal.
using GlyphgenError = bitmap_tables::GeneratorError;

// One lit pixel of a glyph, relative to the glyph origin: x grows to the
// right, y grows upwards; y == 0 is the row that sits on the baseline.
using bitmap_tables::InkPixel;

// What the header tells about a font, read from the font file itself.
struct FontFacts {
  std::string name;       // XLFD name of a bitmap font, family and style of an outline face
  std::string version;    // outline fonts: their version string
  std::string copyright;  // COPYRIGHT property, or the copyright name record
  std::string licence;    // outline fonts: the licence description and its address
};

// Text of a code point as "U+9065", for messages and comments.
inline std::string code_text(char32_t code) { return bitmap_tables::code_point_text(code); }
// UTF-8 form of a code point.
std::string utf8(char32_t code);

class GlyphFont {
 public:
  // The first bitmap strike of a PCF or BDF font. `charset` names the
  // character set that indexes it: "GB2312" for a font whose glyphs sit at the
  // GL form of their GB 2312 code (row and cell each 0x21..0x7E), as X11
  // GB2312.1980 fonts have them; empty for a Unicode font.
  static GlyphFont bitmap(const std::string& path, std::string_view charset);
  // The face whose family name is `family` in the font (or font collection)
  // at `path`, an outline font.
  static GlyphFont outline(const std::string& path, std::string_view family);

  ~GlyphFont();
  GlyphFont(GlyphFont&&) noexcept;
  GlyphFont& operator=(GlyphFont&&) noexcept;
  GlyphFont(const GlyphFont&) = delete;
  GlyphFont& operator=(const GlyphFont&) = delete;

  // The lit pixels of the glyph for a Unicode code point. A bitmap font gives
  // its strike as drawn (`pixels` must be its size); an outline font is
  // rendered with hinting in monochrome at `pixels` pixels per em. Throws
  // GlyphgenError when the font has no glyph for the character.
  [[nodiscard]] std::vector<InkPixel> ink(char32_t code, int pixels) const;

  [[nodiscard]] FontFacts facts() const;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  struct Impl;
  GlyphFont(std::string path, std::unique_ptr<Impl> impl);
  std::string path_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace glyphgen
