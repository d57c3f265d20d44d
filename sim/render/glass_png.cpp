// The glass as a PNG file. The PNG goes through libpng's simplified write
// API, which reports errors in the image structure rather than by longjmp,
// so no C++ object is ever jumped over; it is encoded in memory and written
// to the file in one piece (sim/render/output_file.hpp).
#include <png.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sim/render/glass.hpp"
#include "sim/render/output_file.hpp"

namespace sim {
namespace {

void set_png_error(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

}  // namespace

bool write_png(const GlassFrame& frame, const std::string& path, int scale, std::string* error) {
  if (scale < 1 || scale > kMaxScale) {
    set_png_error(error, "PNG scale " + std::to_string(scale) + " is outside 1.." + std::to_string(kMaxScale));
    return false;
  }
  const int width = GlassFrame::kWidth * scale;
  const int height = GlassFrame::kHeight * scale;

  const std::vector<std::uint8_t> pixels = glass_pixels(frame, scale);

  OutputFile file;
  if (!file.open(path, error)) return false;

  // A picture of the glass compresses well: most fit the first guess; a
  // larger one is encoded again into the size libpng asks for.
  std::vector<std::uint8_t> png(pixels.size() / 8 + 4096);
  bool encoded = false;
  std::string png_message;
  for (int attempt = 0; attempt < 2 && !encoded; ++attempt) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t bytes = png.size();
    encoded = png_image_write_to_memory(&image, png.data(), &bytes, 0, pixels.data(), 0, nullptr) != 0;
    png_message = image.message;
    png_image_free(&image);
    if (encoded || bytes <= png.size() || bytes == 0) {
      png.resize(encoded ? bytes : 0);
      break;  // encoded, or failed for another reason than the size
    }
    png.resize(bytes);
  }
  const bool written = encoded && file.write(png.data(), png.size());
  const bool closed = file.close();

  if (!written || !closed) {
    set_png_error(error,
                  "cannot write PNG " + path + ": " + (encoded ? std::string("error closing the file") : png_message));
    file.discard();
    return false;
  }
  return true;
}

}  // namespace sim
