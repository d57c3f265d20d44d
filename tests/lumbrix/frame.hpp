// Helpers for the display driver's tests: copies of the frame buffer to
// compare, a busy pattern to draw over, and the frame that a list of
// character cells drawn one by one gives, to check where a text operation
// put which character.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "Lumbrix.h"

namespace lumbrix_test {

using Frame = std::array<std::array<std::uint8_t, ABS_OLED_PAGES>, ABS_OLED_COLUMNS>;
static_assert(sizeof(Frame) == sizeof ABS_OLED_GRAM);

inline Frame frame_buffer() {
  Frame frame;
  std::memcpy(frame.data(), ABS_OLED_GRAM, sizeof ABS_OLED_GRAM);
  return frame;
}

inline void load_frame_buffer(const Frame& frame) { std::memcpy(ABS_OLED_GRAM, frame.data(), sizeof ABS_OLED_GRAM); }

inline Frame uniform_frame(std::uint8_t value) {
  Frame frame;
  for (auto& column : frame) column.fill(value);
  return frame;
}

// Set and clear bits everywhere, different in every byte, the off-screen
// columns included.
inline Frame busy_frame() {
  Frame frame;
  for (std::size_t c = 0; c < frame.size(); ++c) {
    for (std::size_t p = 0; p < ABS_OLED_PAGES; ++p) frame[c][p] = static_cast<std::uint8_t>(c * 29U + p * 71U + 0x5AU);
  }
  return frame;
}

inline bool pixel(const Frame& frame, int x, int y) {
  return ((frame[static_cast<std::size_t>(x)][static_cast<std::size_t>(y / 8)] >> (y % 8)) & 1U) != 0U;
}

inline void set_pixel(Frame& frame, int x, int y, bool on) {
  auto& byte = frame[static_cast<std::size_t>(x)][static_cast<std::size_t>(y / 8)];
  const auto bit = static_cast<std::uint8_t>(1U << (y % 8));
  byte = on ? static_cast<std::uint8_t>(byte | bit) : static_cast<std::uint8_t>(byte & ~bit);
}

// Equality of two frames, naming the first bytes that differ.
inline ::testing::AssertionResult same_frame(const Frame& actual, const Frame& expected) {
  std::ostringstream diff;
  int differing = 0;
  for (std::size_t c = 0; c < actual.size(); ++c) {
    for (std::size_t p = 0; p < ABS_OLED_PAGES; ++p) {
      if (actual[c][p] == expected[c][p]) continue;
      if (++differing <= 8) {
        diff << "\n  [" << c << "][" << p << "] is 0x" << std::hex << int{actual[c][p]} << ", expected 0x"
             << int{expected[c][p]} << std::dec;
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " bytes differ:" << diff.str();
}

struct Cell {
  std::uint8_t x;
  char chr;
};

// Cells at x, x + pitch, x + 2 * pitch ... holding the characters of `text`.
inline std::vector<Cell> row_cells(std::uint8_t x, const std::string& text, int pitch) {
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < text.size(); ++i)
    cells.push_back({static_cast<std::uint8_t>(x + static_cast<int>(i) * pitch), text[i]});
  return cells;
}

// Cells of a decimal read-out written as "ii.ff": the integer cells at the
// pitch, the point's cell after them, the fraction cells from 5 columns into
// the point's cell on.
inline std::vector<Cell> decimal_cells(std::uint8_t x, const std::string& text, int pitch) {
  const std::size_t point = text.find('.');
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int slot = static_cast<int>(i <= point ? i : i - 1);  // fraction cells follow the point's slot
    const int extra = i > point ? 5 : 0;
    cells.push_back({static_cast<std::uint8_t>(x + extra + slot * pitch), text[i]});
  }
  return cells;
}

// The frame buffer that drawing `cells` in order with ABS_OLED_ShowChar
// over `base` gives. The driver's frame buffer is left as it was.
inline Frame drawn_cells(const Frame& base, std::uint8_t y, const std::vector<Cell>& cells, std::uint8_t size,
                         std::uint8_t mode) {
  const Frame saved = frame_buffer();
  load_frame_buffer(base);
  for (const Cell& cell : cells) ABS_OLED_ShowChar(cell.x, y, static_cast<std::uint8_t>(cell.chr), size, mode);
  const Frame drawn = frame_buffer();
  load_frame_buffer(saved);
  return drawn;
}

}  // namespace lumbrix_test
