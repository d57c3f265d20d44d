// Reading text back from the panel: the cells at a place are matched against
// the display driver's own font tables (LumbrixFont.h), in normal and in
// inverse video. A decimal number's fraction digits start five columns into
// the point's cell, so after a point the reader also tries the next cell
// there.
#pragma once

#include <string>

#include "sim/render/glass.hpp"

namespace scenario {

// The `count` characters shown from (x, y) in the font of `size` (8, 12, 16
// or 24); '?' for a cell that matches no glyph. Cells past the panel's edge
// read as '?'.
std::string read_text(const sim::GlassFrame& frame, int x, int y, int size, std::size_t count);

}  // namespace scenario
