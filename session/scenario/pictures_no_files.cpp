// A build that reads no PNG files (the browser's): its pictures are handed
// over by name.
#include "session/scenario/pictures.hpp"

namespace scenario {

bool read_png_grey(const std::string& path, std::string*, unsigned*, unsigned*, std::string* error) {
  if (error != nullptr) *error = "no picture " + path + " was handed over (this build reads no PNG files)";
  return false;
}

}  // namespace scenario
