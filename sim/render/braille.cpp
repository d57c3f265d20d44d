// Braille cells: U+2800 plus one bit per dot. Unicode numbers the dots down
// the left column 1, 2, 3, then the right column 4, 5, 6, and adds the
// bottom row as 7 (left) and 8 (right), which is why the bottom row's bits
// are out of order.
#include "sim/render/braille.hpp"

#include <array>

namespace sim {
namespace {

// Bit of the dot at (column dx, row dy) of a cell.
constexpr std::array<std::array<unsigned, 4>, 2> kDotBit{{{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}}};

static_assert(GlassFrame::kWidth % 2 == 0 && GlassFrame::kHeight % 4 == 0, "the panel divides into whole cells");

}  // namespace

std::string braille_cell(unsigned dots) {
  // U+2800 + dots in UTF-8: 1110'0010, 10'1000'dd, 10'dddddd.
  const unsigned code = 0x2800u + (dots & 0xFFu);
  std::string cell(3, '\0');
  cell[0] = static_cast<char>(0xE0u | (code >> 12));
  cell[1] = static_cast<char>(0x80u | ((code >> 6) & 0x3Fu));
  cell[2] = static_cast<char>(0x80u | (code & 0x3Fu));
  return cell;
}

std::string render_braille(const GlassFrame& frame) {
  std::string text;
  text.reserve(static_cast<std::size_t>(kBrailleRows) * (kBrailleColumns * 3 + 1));
  for (int row = 0; row < kBrailleRows; ++row) {
    for (int column = 0; column < kBrailleColumns; ++column) {
      unsigned dots = 0;
      for (int dx = 0; dx < 2; ++dx) {
        for (int dy = 0; dy < 4; ++dy) {
          if (frame.at(column * 2 + dx, row * 4 + dy) != 0)
            dots |= kDotBit[static_cast<std::size_t>(dx)][static_cast<std::size_t>(dy)];
        }
      }
      text += dots == 0 ? std::string(" ") : braille_cell(dots);
    }
    text += '\n';
  }
  return text;
}

}  // namespace sim
