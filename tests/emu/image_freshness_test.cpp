// The stale-image note of the cross-checks, on a scratch tree of files with
// chosen modification times.
#include "tests/emu/image_freshness.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(StaleImageNote, NamesTheNewestSourceOnlyWhenTheImageIsOlder) {
  const fs::path root = fs::temp_directory_path() / ("image_freshness_" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Talvik/Core/Src");
  fs::create_directories(root / "platform");
  const auto touch = [](const fs::path& p, fs::file_time_type t) {
    std::ofstream(p) << "x";
    fs::last_write_time(p, t);
  };
  const auto now = fs::file_time_type::clock::now();
  touch(root / "talvik.elf", now - std::chrono::hours(1));
  touch(root / "Talvik/Core/Src/main.cpp", now - std::chrono::hours(2));
  touch(root / "platform/hal.cpp", now - std::chrono::hours(3));
  const std::string sources =
      (root / "Talvik").string() + "|" + (root / "platform").string() + "|" + (root / "missing").string();
  EXPECT_EQ(test_support::stale_image_note(root / "talvik.elf", sources, "make"), "");

  touch(root / "platform/hal.cpp", now - std::chrono::minutes(30));
  touch(root / "Talvik/Core/Src/main.cpp", now - std::chrono::minutes(10));
  EXPECT_EQ(test_support::stale_image_note(root / "talvik.elf", sources, "cmake --build --preset talvik-image"),
            "talvik.elf is older than its sources (" + (root / "Talvik/Core/Src/main.cpp").string() +
                " changed since it was built): rebuild with cmake --build --preset talvik-image");
  EXPECT_EQ(test_support::stale_image_note(root / "absent.elf", sources, "make"), "")
      << "a missing image is reported elsewhere";
  fs::remove_all(root);
}

}  // namespace
