// Whether a flashable image is older than the firmware sources it is built
// from: a cross-check against a stale image compares the host build with
// yesterday's firmware and fails for no fault of either, so it says so first.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

// `sources` lists folders separated by '|' (CMake gives them so). Returns
// nothing when `image` is at least as new as every file under them, else
// "<name> is older than its sources (<newest file>): rebuild with <rebuild>".
inline std::string stale_image_note(const std::filesystem::path& image, const std::string& sources,
                                    const std::string& rebuild) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto built = fs::last_write_time(image, ec);
  if (ec) return {};
  fs::path newest;
  fs::file_time_type newest_time = built;
  std::size_t start = 0;
  while (start <= sources.size()) {
    const std::size_t bar = std::min(sources.find('|', start), sources.size());
    const fs::path folder = sources.substr(start, bar - start);
    start = bar + 1;
    if (folder.empty() || !fs::is_directory(folder, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const auto changed = it->last_write_time(ec);
      if (!ec && changed > newest_time) {
        newest_time = changed;
        newest = it->path();
      }
    }
  }
  if (newest.empty()) return {};
  return image.filename().string() + " is older than its sources (" + newest.string() +
         " changed since it was built): rebuild with " + rebuild;
}

}  // namespace test_support
