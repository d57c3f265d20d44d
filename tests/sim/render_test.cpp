// Glass capture, the half-block text rendering and the PNG, the last read
// back with libpng to check what a viewer would see.
#include "sim/render/glass.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using sim::GlassFrame;

GlassFrame frame_with(const std::vector<std::pair<int, int>>& pixels, std::uint8_t level = 255) {
  GlassFrame frame;
  for (const auto& [x, y] : pixels) frame.level[static_cast<std::size_t>(y * GlassFrame::kWidth + x)] = level;
  return frame;
}

TEST(RenderText, EachCharacterCoversTwoGlassRows) {
  struct Case {
    std::vector<std::pair<int, int>> pixels;
    int line;
    int column;
    const char* glyph;
  };
  const std::vector<Case> cases{
      {{{0, 0}}, 0, 0, "\u2580"}, {{{0, 1}}, 0, 0, "\u2584"},       {{{0, 0}, {0, 1}}, 0, 0, "\u2588"},
      {{{5, 2}}, 1, 5, "\u2580"}, {{{127, 63}}, 31, 127, "\u2584"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " column " << c.column);
    std::string expected;
    for (int line = 0; line < 32; ++line) {
      expected += line == c.line ? std::string(static_cast<std::size_t>(c.column), ' ') + c.glyph +
                                       std::string(static_cast<std::size_t>(127 - c.column), ' ')
                                 : std::string(128, ' ');
      expected += '\n';
    }
    EXPECT_EQ(sim::render_text(frame_with(c.pixels)), expected);
  }
}

TEST(Capture, LitPixelsCarryThePanelBrightness) {
  sim::Ssd1306 panel;
  panel.set_reset_line(true);
  const std::vector<std::uint8_t> set_up{0xA1, 0xC8, 0x8D, 0x14, 0x81, 0x80, 0xAF};
  panel.receive(set_up, false);
  panel.receive(std::uint8_t{0x01}, true);  // column 0, row 0

  const GlassFrame frame = sim::capture(panel);
  EXPECT_EQ(frame, frame_with({{0, 0}}, panel.brightness()));
  EXPECT_LT(panel.brightness(), 255);

  panel.receive(std::uint8_t{0xAE}, false);
  EXPECT_EQ(sim::capture(panel), GlassFrame{});
}

struct Rgb {
  int r, g, b;
  int sum() const { return r + g + b; }
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb at(int x, int y) const {
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

bool read_png(const std::string& path, Image* out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  png_image_free(&image);
  return ok;
}

std::string temp_png(const char* name) {
  return testing::TempDir() + "glass_" + name + "_" + std::to_string(getpid()) + ".png";
}

class WritePng : public testing::TestWithParam<int> {};

TEST_P(WritePng, ShowsLitPixelsBrightOnDarkGlass) {
  const int scale = GetParam();
  const std::string path = temp_png(("scale" + std::to_string(scale)).c_str());
  GlassFrame frame = frame_with({{0, 0}});
  frame.level[1 * GlassFrame::kWidth + 2] = 60;  // (2, 1) dim

  std::string error;
  ASSERT_TRUE(sim::write_png(frame, path, scale, &error)) << error;
  Image image;
  ASSERT_TRUE(read_png(path, &image));
  std::remove(path.c_str());

  EXPECT_EQ(image.width, 128 * scale);
  EXPECT_EQ(image.height, 64 * scale);
  const Rgb lit = image.at(0, 0);
  const Rgb dark = image.at(scale, 0);  // glass pixel (1, 0)
  const Rgb dim = image.at(2 * scale, scale);
  EXPECT_GT(lit.sum(), 3 * 200);
  EXPECT_LT(dark.sum(), 3 * 30);
  EXPECT_GT(dim.sum(), dark.sum() + 3 * 20);
  EXPECT_LT(dim.sum(), lit.sum() / 2);

  // From scale 4 the last row and column of each block is the dark gap.
  const Rgb block_corner = image.at(scale - 1, scale - 1);
  if (scale >= 4) {
    EXPECT_LT(block_corner.sum(), 3 * 30);
  } else {
    EXPECT_EQ(block_corner.sum(), lit.sum());
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, WritePng, testing::Values(1, 3, 4));

TEST(WritePngErrors, SaysWhyItFailed) {
  std::string error;
  const std::string unwritable = "/nonexistent-directory/panel.png";
  EXPECT_FALSE(sim::write_png(GlassFrame{}, unwritable, 2, &error));
  EXPECT_NE(error.find(unwritable), std::string::npos) << error;

  error.clear();
  const std::string path = temp_png("scale0");
  EXPECT_FALSE(sim::write_png(GlassFrame{}, path, 0, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing written
}

}  // namespace
