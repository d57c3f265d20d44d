// The glass in Unicode braille cells for small terminals: each cell holds a
// 2 x 4 block of panel pixels, so the 128 x 64 panel takes 64 x 16
// characters and fits an 80 x 24 terminal with room for a border and a
// status line. A pixel counts as lit at any non-zero level.
#pragma once

#include <string>

#include "sim/render/glass.hpp"

namespace sim {

inline constexpr int kBrailleColumns = GlassFrame::kWidth / 2;  // 64
inline constexpr int kBrailleRows = GlassFrame::kHeight / 4;    // 16

// 16 lines of 64 cells, UTF-8, every line ending in '\n'. A cell with no lit
// pixel is a plain space, so the text reads cleanly in logs.
std::string render_braille(const GlassFrame& frame);

// The UTF-8 character of a braille cell with `dots` set (bit 0 dot 1 ... bit
// 7 dot 8, the Unicode order: dots 1-3 and 7 down the left column, 4-6 and 8
// down the right).
std::string braille_cell(unsigned dots);

}  // namespace sim
