#pragma once

// A PNG picture of the generated glyph tables for a person to check: every
// glyph of every table, lit on dark as on the OLED and inverted, with the
// cell's rightmost column shaded, drawn from the packed table bytes and
// scaled up.

#include <span>
#include <string>

#include "glyph_tables.h"

namespace glyphgen {

inline constexpr int kPreviewScale = 4;

// Throws GlyphgenError when the file cannot be written.
void write_preview(const std::string& path, std::span<const GeneratedTable> tables);

}  // namespace glyphgen
