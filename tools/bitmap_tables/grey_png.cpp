// Grey canvases of the table generators' previews and their PNG files.

#include "tools/bitmap_tables/grey_png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

namespace bitmap_tables {
namespace {

// libpng reports errors by longjmp; this function keeps no C++ object that a
// jump could skip. Returns the step that failed, or nothing on success.
std::optional<PngFailure::Step> write_png(std::FILE* file, const GreyCanvas& canvas) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return PngFailure::Step::kStart;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return PngFailure::Step::kStart;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return PngFailure::Step::kWrite;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width()), static_cast<png_uint_32>(canvas.height()), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < canvas.height(); ++y) png_write_row(png, canvas.row(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::nullopt;
}

}  // namespace

GreyCanvas::GreyCanvas(int width, int height, std::uint8_t background)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), background) {}

std::size_t GreyCanvas::index(int x, int y) const {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
}

void GreyCanvas::set(int x, int y, std::uint8_t value) {
  if (x >= 0 && x < width_ && y >= 0 && y < height_) pixels_[index(x, y)] = value;
}

std::uint8_t GreyCanvas::at(int x, int y) const { return pixels_[index(x, y)]; }

const std::uint8_t* GreyCanvas::row(int y) const { return pixels_.data() + index(0, y); }

GreyCanvas GreyCanvas::scaled(int factor) const {
  GreyCanvas out(width_ * factor, height_ * factor, 0);
  for (int y = 0; y < out.height_; ++y) {
    for (int x = 0; x < out.width_; ++x) out.pixels_[out.index(x, y)] = at(x / factor, y / factor);
  }
  return out;
}

std::optional<PngFailure> write_grey_png(const std::string& path, const GreyCanvas& canvas) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return PngFailure{PngFailure::Step::kOpen, errno};
  const std::optional<PngFailure::Step> failed = write_png(file, canvas);
  const bool closed = std::fclose(file) == 0;
  const int close_errno = errno;
  if (failed.has_value()) return PngFailure{*failed, 0};
  if (!closed) return PngFailure{PngFailure::Step::kClose, close_errno};
  return std::nullopt;
}

}  // namespace bitmap_tables
