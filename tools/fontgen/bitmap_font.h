#pragma once

// Read access to one strike of a bitmap font (PCF, gzip-compressed PCF, BDF or
// an OpenType bitmap font) through FreeType.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fontgen {

// Anything that stops the generator: the message is meant for the person at
// the terminal.
class FontgenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One lit pixel of a glyph, relative to the glyph origin: x grows to the right,
// y grows upwards; y == 0 is the row that sits on the baseline.
struct InkPixel {
  int x = 0;
  int y = 0;
};

class BitmapFont {
 public:
  // Opens the first bitmap strike of the font at `path`. Throws FontgenError
  // when the file cannot be read or holds no bitmap strike.
  explicit BitmapFont(const std::string& path);
  ~BitmapFont();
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
  struct Impl;
  std::string path_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fontgen
