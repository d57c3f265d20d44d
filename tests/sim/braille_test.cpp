// The braille rendering of the glass: which dot each panel pixel lights, and
// the size that lets the panel fit an 80 x 24 terminal.
#include "sim/render/braille.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using sim::GlassFrame;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The cell at `column` of a line made of 3-byte braille cells and 1-byte spaces.
std::string cell_at(const std::string& line, int column) {
  std::size_t i = 0;
  for (int c = 0; c < column; ++c) i += line[i] == ' ' ? 1 : 3;
  return line.substr(i, line[i] == ' ' ? 1 : 3);
}

TEST(RenderBraille, EachPixelLightsItsOwnDot) {
  struct Case {
    int x, y;
    int line, column;
    const char* cell;  // Unicode dot numbering: 1 2 3 7 down the left, 4 5 6 8 down the right
  };
  for (const Case& c : {Case{0, 0, 0, 0, "\u2801"}, Case{0, 1, 0, 0, "\u2802"}, Case{0, 2, 0, 0, "\u2804"},
                        Case{0, 3, 0, 0, "\u2840"}, Case{1, 0, 0, 0, "\u2808"}, Case{1, 3, 0, 0, "\u2880"},
                        Case{127, 63, 15, 63, "\u2880"}, Case{6, 5, 1, 3, "\u2802"}}) {
    SCOPED_TRACE("pixel " + std::to_string(c.x) + "," + std::to_string(c.y));
    GlassFrame frame;
    frame.level[static_cast<std::size_t>(c.y * GlassFrame::kWidth + c.x)] = 1;
    const auto lines = lines_of(sim::render_braille(frame));
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(cell_at(lines[static_cast<std::size_t>(c.line)], c.column), c.cell);
  }
}

TEST(RenderBraille, FullPanelIsSixteenLinesOfSixtyFourFullCells) {
  GlassFrame frame;
  frame.level.fill(200);
  const auto lines = lines_of(sim::render_braille(frame));
  ASSERT_EQ(lines.size(), 16u);
  std::string full;
  for (int i = 0; i < 64; ++i) full += "\u28FF";
  for (const auto& line : lines) EXPECT_EQ(line, full);
  // A dark panel is spaces only, which reads cleanly in a log.
  for (const auto& line : lines_of(sim::render_braille(GlassFrame{}))) EXPECT_EQ(line, std::string(64, ' '));
}

}  // namespace
