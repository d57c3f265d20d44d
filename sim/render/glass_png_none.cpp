// A build without a PNG encoder (the browser's, whose page encodes the
// pictures it offers).
#include "sim/render/glass.hpp"

namespace sim {

bool write_png(const GlassFrame&, const std::string& path, int, std::string* error) {
  if (error != nullptr) *error = "cannot write PNG " + path + ": this build has no PNG encoder";
  return false;
}

}  // namespace sim
