// PNG files read with libpng.
#include <png.h>

#include "session/scenario/pictures.hpp"

namespace scenario {

bool read_png_grey(const std::string& path, std::string* grey, unsigned* width, unsigned* height, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    if (error != nullptr) *error = "cannot read " + path + ": " + image.message;
    return false;
  }
  // Asking for plain grey makes libpng convert whatever colour type the file has to one byte per
  // pixel. The format must be set before PNG_IMAGE_SIZE, which derives the buffer from it: 128 x
  // 64 pixels take 8192 bytes.
  image.format = PNG_FORMAT_GRAY;
  grey->assign(PNG_IMAGE_SIZE(image), '\0');
  if (png_image_finish_read(&image, nullptr, grey->data(), 0, nullptr) == 0) {
    if (error != nullptr) *error = "cannot read " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  *width = image.width;
  *height = image.height;
  return true;
}

}  // namespace scenario
