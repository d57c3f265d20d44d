// A board's flashable image on its emulated chip, for the cross-checks
// against the host build: the image is loaded before each test (a missing
// one fails with the commands that build it), a stale one is noted at once,
// and a test that fails against a stale image names that as a likely cause.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "emu/elf_image.hpp"
#include "tests/emu/image_freshness.hpp"

namespace test_support {

struct BoardImage {
  std::string path;     // the ELF file
  std::string sources;  // the folders it is built from, '|' between them
  std::string board;    // as a user names the board in a message
  std::string preset;   // the CMake preset that builds it
};

// `Chip`: the emulated chip the image runs on (emu::TransmitterChip, emu::FlightChip).
template <class Chip>
class ImageTest : public ::testing::Test {
 protected:
  explicit ImageTest(BoardImage image) : image_(std::move(image)) {}

  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(image_.path))
        << "the " << image_.board << " image " << image_.path << " is missing: build it first (cmake --preset "
        << image_.preset << " && cmake --build --preset " << image_.preset << ")";
    // Not a failure by itself (a file the image does not use may be newer),
    // but the likely reason when the comparison fails.
    stale_ = stale_image_note(image_.path, image_.sources, "cmake --build --preset " + image_.preset);
    if (!stale_.empty()) std::cerr << "note: " << stale_ << "\n";
    std::string error;
    const auto image = emu::ElfImage::load(image_.path, &error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(chip_.load(*image, &error)) << error;
  }

  void TearDown() override {
    if (HasFailure() && !stale_.empty()) ADD_FAILURE() << "this may be why: " << stale_;
  }

  // The emulated core met nothing it does not model: no fault, no access to
  // an unmodelled register, no note.
  void expect_clean_run() {
    const auto& core = chip_.core();
    EXPECT_TRUE(core.faults().empty()) << core.faults().front().what;
    EXPECT_TRUE(core.unmodelled_accesses().empty())
        << "unmodelled access at 0x" << std::hex << core.unmodelled_accesses().front().address;
    EXPECT_TRUE(core.notes().empty()) << core.notes().front();
  }

  Chip chip_;
  std::string stale_;

 private:
  BoardImage image_;
};

}  // namespace test_support
