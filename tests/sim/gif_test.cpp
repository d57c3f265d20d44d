// The animated GIF read back with giflib's decoder: size, colours, looping,
// and frame delays that follow simulated time.
#include "sim/render/gif.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using sim::GlassFrame;
using sim::kPicosPerMilli;

struct Decoded {
  int width = 0, height = 0;
  std::vector<int> delays;               // hundredths of a second, per frame
  std::vector<std::vector<int>> pixels;  // colour index per pixel, per frame
  std::vector<sim::Rgb> colours;
  bool loops = false;
};

Decoded decode(const std::string& path) {
  Decoded d;
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (gif == nullptr) return d;
  if (DGifSlurp(gif) == GIF_OK) {
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    for (int i = 0; gif->SColorMap != nullptr && i < gif->SColorMap->ColorCount; ++i) {
      const auto& c = gif->SColorMap->Colors[i];
      d.colours.push_back({c.Red, c.Green, c.Blue});
    }
    for (int f = 0; f < gif->ImageCount; ++f) {
      GraphicsControlBlock control{};
      DGifSavedExtensionToGCB(gif, f, &control);
      d.delays.push_back(control.DelayTime);
      const SavedImage& image = gif->SavedImages[f];
      d.pixels.emplace_back(image.RasterBits, image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
    }
    // The decoder files the extensions before the first image with that image.
    for (int e = 0; gif->ImageCount > 0 && e < gif->SavedImages[0].ExtensionBlockCount; ++e) {
      const auto& block = gif->SavedImages[0].ExtensionBlocks[e];
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::string(reinterpret_cast<const char*>(block.Bytes), 11) == "NETSCAPE2.0") {
        d.loops = true;
      }
    }
  }
  DGifCloseFile(gif, &code);
  return d;
}

GlassFrame lit_at(int x, int y) {
  GlassFrame frame;
  frame.level[static_cast<std::size_t>(y * GlassFrame::kWidth + x)] = 255;
  return frame;
}

class Gif : public ::testing::Test {
 protected:
  std::string path_ =
      (std::filesystem::temp_directory_path() / ("gif_test_" + std::to_string(getpid()) + ".gif")).string();
  void TearDown() override { std::filesystem::remove(path_); }
};

TEST_F(Gif, FramesLastAsLongAsTheyWereOnTheGlass) {
  sim::GifWriter gif;
  std::string error;
  ASSERT_TRUE(gif.open(path_, 2, &error)) << error;
  ASSERT_TRUE(gif.add(lit_at(0, 0), 0, &error));
  ASSERT_TRUE(gif.add(lit_at(0, 0), 30 * kPicosPerMilli, &error));    // unchanged: the first frame goes on
  ASSERT_TRUE(gif.add(lit_at(1, 0), 50 * kPicosPerMilli, &error));    // second frame from 50 ms
  ASSERT_TRUE(gif.add(lit_at(2, 0), 55 * kPicosPerMilli, &error));    // 5 ms later: replaces the second
  ASSERT_TRUE(gif.add(lit_at(3, 0), 1050 * kPicosPerMilli, &error));  // shown from 1.05 s
  ASSERT_TRUE(gif.close(1550 * kPicosPerMilli, &error)) << error;

  const Decoded d = decode(path_);
  EXPECT_EQ(d.width, 256);
  EXPECT_EQ(d.height, 128);
  EXPECT_TRUE(d.loops);
  ASSERT_EQ(d.delays, (std::vector<int>{5, 100, 50}));
  // The second picture written is the one with pixel 2 lit (scale 2: columns 4 and 5).
  const auto lit = [&](int frame, int px, int py) {
    return d.colours[static_cast<std::size_t>(
        d.pixels[static_cast<std::size_t>(frame)][static_cast<std::size_t>(py * d.width + px)])];
  };
  EXPECT_EQ(lit(1, 4, 0), sim::glass_colour(255));
  EXPECT_EQ(lit(1, 2, 0), sim::glass_colour(0));
  EXPECT_EQ(lit(2, 7, 1), sim::glass_colour(255));
}

TEST_F(Gif, GapsBetweenPixelsFromScaleFourAsInThePng) {
  sim::GifWriter gif;
  std::string error;
  GlassFrame all;
  all.level.fill(255);
  ASSERT_TRUE(gif.open(path_, 4, &error));
  ASSERT_TRUE(gif.add(all, 0, &error));
  ASSERT_TRUE(gif.close(0, &error));
  const Decoded d = decode(path_);
  ASSERT_EQ(d.delays, (std::vector<int>{2})) << "a frame is shown for at least 20 ms";
  const auto colour = [&](int px, int py) {
    return d.colours[static_cast<std::size_t>(d.pixels[0][static_cast<std::size_t>(py * d.width + px)])];
  };
  EXPECT_EQ(colour(0, 0), sim::glass_colour(255));
  EXPECT_EQ(colour(3, 0), sim::gap_colour());
  EXPECT_EQ(colour(0, 3), sim::gap_colour());
}

TEST_F(Gif, OpenErrorsCarryTheReason) {
  sim::GifWriter gif;
  std::string error;
  EXPECT_FALSE(gif.open("/nonexistent-folder/x.gif", 2, &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_FALSE(gif.open(path_, 0, &error));
  EXPECT_NE(error.find("outside 1..64"), std::string::npos) << error;
}

TEST_F(Gif, FileIsReadableByOthersAsAnyOutput) {
  sim::GifWriter gif;
  std::string error;
  const mode_t old_mask = umask(022);
  ASSERT_TRUE(gif.open(path_, 1, &error));
  umask(old_mask);
  ASSERT_TRUE(gif.close(0, &error));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
