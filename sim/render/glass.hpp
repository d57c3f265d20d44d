// Pictures of the SSD1306 module's glass: a captured frame of light levels,
// a PNG of it for people to look at, and a half-block text rendering for
// terminals, logs and test failure messages.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/ssd1306.hpp"

namespace sim {

struct GlassFrame {
  static constexpr int kWidth = Ssd1306::kColumns;
  static constexpr int kHeight = Ssd1306::kRows;

  // 0 dark, otherwise the pixel's brightness; row-major, index y * kWidth + x.
  std::array<std::uint8_t, kWidth * kHeight> level{};

  std::uint8_t at(int x, int y) const { return level[static_cast<std::size_t>(y * kWidth + x)]; }
  bool operator==(const GlassFrame&) const = default;
};

// What the glass shows right now.
GlassFrame capture(const Ssd1306& panel);

// The colours of the pictures: the glass at a pixel's light level (0 dark),
// and the gap drawn between pixels from scale kGapFromScale up.
struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
Rgb glass_colour(std::uint8_t level);
Rgb gap_colour();
inline constexpr int kGapFromScale = 4;
// Scales the picture writers accept.
inline constexpr int kMaxScale = 64;

// The picture of the frame as RGB bytes, row-major: each pixel a scale x
// scale block (1..kMaxScale), with the gaps below.
std::vector<std::uint8_t> glass_pixels(const GlassFrame& frame, int scale);

// The frame as an RGB PNG, each pixel a scale x scale block (scale >= 1).
// Lit pixels are a cool white scaled by their level on near-black glass; from
// scale 4 up a one-pixel dark gap separates the pixels as on a real panel.
// On failure returns false and, when `error` is given, says why.
bool write_png(const GlassFrame& frame, const std::string& path, int scale, std::string* error);

// 32 lines of 128 characters, each covering two glass rows with the Unicode
// half blocks (upper, lower, full, space); UTF-8, every line ends in '\n'.
std::string render_text(const GlassFrame& frame);

}  // namespace sim
