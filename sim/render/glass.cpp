// Glass capture, the picture of the glass and the text renderer (the PNG
// encoder: glass_png.cpp).
#include "sim/render/glass.hpp"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace sim {

namespace {

// Common 0.96" modules come in white, blue and yellow/blue. The picture uses
// the white kind with its faint cool cast; the glass between pixels is not
// quite black, so a dark panel still reads as a panel in the picture.
constexpr Rgb kLitColour{235, 245, 255};
constexpr Rgb kGlassColour{14, 16, 20};
constexpr Rgb kGapColour{4, 5, 7};
// kMaxScale keeps the image buffer well inside memory and int arithmetic (8192 x 4096).

constexpr std::uint8_t mix(std::uint8_t dark, std::uint8_t lit, std::uint8_t level) {
  return static_cast<std::uint8_t>(dark + (lit - dark) * level / 255);
}

}  // namespace

Rgb glass_colour(std::uint8_t level) {
  return {mix(kGlassColour.r, kLitColour.r, level), mix(kGlassColour.g, kLitColour.g, level),
          mix(kGlassColour.b, kLitColour.b, level)};
}

Rgb gap_colour() { return kGapColour; }

GlassFrame capture(const Ssd1306& panel) {
  GlassFrame frame;
  const std::uint8_t brightness = panel.brightness();
  if (brightness == 0) return frame;
  for (int y = 0; y < GlassFrame::kHeight; ++y) {
    for (int x = 0; x < GlassFrame::kWidth; ++x) {
      if (panel.lit(x, y)) frame.level[static_cast<std::size_t>(y * GlassFrame::kWidth + x)] = brightness;
    }
  }
  return frame;
}

std::vector<std::uint8_t> glass_pixels(const GlassFrame& frame, int scale) {
  const int width = GlassFrame::kWidth * scale;
  const int height = GlassFrame::kHeight * scale;
  const bool gaps = scale >= kGapFromScale;

  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      const bool in_gap = gaps && (px % scale == scale - 1 || py % scale == scale - 1);
      const Rgb c = in_gap ? kGapColour : glass_colour(frame.at(px / scale, py / scale));
      const std::size_t i =
          (static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)) * 3;
      pixels[i] = c.r;
      pixels[i + 1] = c.g;
      pixels[i + 2] = c.b;
    }
  }
  return pixels;
}

std::string render_text(const GlassFrame& frame) {
  constexpr const char* kUpper = "\u2580";
  constexpr const char* kLower = "\u2584";
  constexpr const char* kFull = "\u2588";
  std::string text;
  text.reserve(static_cast<std::size_t>(GlassFrame::kHeight / 2) * (GlassFrame::kWidth * 3 + 1));
  for (int y = 0; y < GlassFrame::kHeight; y += 2) {
    for (int x = 0; x < GlassFrame::kWidth; ++x) {
      const bool top = frame.at(x, y) != 0;
      const bool bottom = frame.at(x, y + 1) != 0;
      if (top && bottom) {
        text += kFull;
      } else if (top) {
        text += kUpper;
      } else if (bottom) {
        text += kLower;
      } else {
        text += ' ';
      }
    }
    text += '\n';
  }
  return text;
}

}  // namespace sim
