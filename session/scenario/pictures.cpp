/*
 * Turns grey images into panel frames to compare with the glass. Pictures handed over in memory
 * are kept by name and found before any file is read; both routes end in panel_from_grey, which
 * checks the size and samples one point per panel pixel.
 */
#include "session/scenario/pictures.hpp"

#include <map>

namespace scenario {
namespace {

// Brighter than this (0..255 grey) is a lit pixel; the glass is near black.
constexpr int kLitGrey = 48;

// Shared by the whole process, so a picture stays until forget_pictures or a later one of the same
// name.
std::map<std::string, sim::GlassFrame>& pictures() {
  static std::map<std::string, sim::GlassFrame> kept;
  return kept;
}

}  // namespace

std::optional<sim::GlassFrame> panel_from_grey(std::span<const std::uint8_t> grey, unsigned width, unsigned height,
                                               const std::string& name, std::string* error) {
  const unsigned scale = width / sim::GlassFrame::kWidth;
  // A 512 x 256 image has scale 4; a width of 300 gives scale 2 and is refused, as 2 * 128 is 256.
  // Without the zero test an empty 0 x 0 image would pass.
  if (scale == 0 || width != scale * sim::GlassFrame::kWidth || height != scale * sim::GlassFrame::kHeight ||
      grey.size() != static_cast<std::size_t>(width) * height) {
    if (error != nullptr) {
      *error = name + " is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, not a picture of the 128 x 64 panel at a whole scale";
    }
    return std::nullopt;
  }
  sim::GlassFrame frame;
  for (int y = 0; y < sim::GlassFrame::kHeight; ++y) {
    for (int x = 0; x < sim::GlassFrame::kWidth; ++x) {
      // The centre of the pixel's block: clear of the gap drawn between pixels.
      const std::size_t px = static_cast<std::size_t>(x) * scale + (scale - 1) / 2;
      // At scale 4 the offset is 1, so panel row 5 is sampled at image row 21.
      const std::size_t py = static_cast<std::size_t>(y) * scale + (scale - 1) / 2;
      if (grey[py * width + px] > kLitGrey)
        frame.level[static_cast<std::size_t>(y * sim::GlassFrame::kWidth + x)] = 255;
    }
  }
  return frame;
}

bool add_picture(const std::string& name, std::span<const std::uint8_t> grey, unsigned width, unsigned height,
                 std::string* error) {
  auto frame = panel_from_grey(grey, width, height, name, error);
  // A refused picture leaves one already kept under that name untouched.
  if (!frame) return false;
  pictures()[name] = *frame;
  return true;
}

void forget_pictures() { pictures().clear(); }

std::optional<sim::GlassFrame> read_panel_picture(const std::string& name, const std::string& path,
                                                  std::string* error) {
  if (const auto kept = pictures().find(name); kept != pictures().end()) return kept->second;
  return read_panel_png(path, error);
}

std::optional<sim::GlassFrame> read_panel_png(const std::string& path, std::string* error) {
  std::string grey;
  unsigned width = 0, height = 0;
  if (!read_png_grey(path, &grey, &width, &height, error)) return std::nullopt;
  return panel_from_grey({reinterpret_cast<const std::uint8_t*>(grey.data()), grey.size()}, width, height, path, error);
}

}  // namespace scenario
