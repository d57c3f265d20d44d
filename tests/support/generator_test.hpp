// A fixture for the tests of the table generators (lumbrix_fontgen,
// lumbrix_glyphgen): each run in a scratch folder with its output logged,
// the committed header held against a fresh run, and bad command lines that
// must fail with their message and leave no header behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/subprocess.hpp"
#include "tests/support/text_files.hpp"

namespace test_support {

class GeneratorTest : public testing::Test {
 protected:
  // `name`: the program as users call it; `path`: where the build put it
  // (empty where the build has none, and then every test skips).
  GeneratorTest(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}

  void SetUp() override {
    if (path_.empty())
      GTEST_SKIP() << name_
                   << " is not part of this build (its folder under tools/ is not in the top-level CMakeLists.txt)";
    ASSERT_TRUE(scratch_.made()) << "cannot make a scratch folder";
    work_ = scratch_.path();
  }

  CommandResult run(const std::vector<std::string>& arguments) const {
    return run_program(path_, arguments, work_ / (name_ + ".log"));
  }

  // A fresh run writes the committed header byte for byte and a PNG preview.
  // Exit status 3 means the source fonts are missing: the test skips and
  // says which packages give them.
  void expect_committed_header(const std::string& header_name, const std::string& committed_path,
                               const std::string& packages) const {
    const std::filesystem::path header = work_ / header_name;
    const std::filesystem::path preview = work_ / "preview.png";
    const CommandResult result = run({"--out", header.string(), "--preview", preview.string()});
    if (result.status == 3) {
      GTEST_SKIP() << "source fonts are not installed (apt-get install " << packages << "):\n" << result.output;
    }
    ASSERT_EQ(result.status, 0) << result.output;

    const std::string generated = read_file(header);
    const std::string committed = read_file(committed_path);
    ASSERT_FALSE(committed.empty()) << "cannot read " << committed_path;
    EXPECT_TRUE(generated == committed) << "the committed header is not what " << name_
                                        << " makes from these fonts: " << first_difference(committed, generated)
                                        << "\nregenerate it with " << name_ << " --out " << committed_path;

    const std::string png = read_file(preview);
    ASSERT_GE(png.size(), 24U);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
  }

  struct BadCall {
    std::vector<std::string> arguments;
    int exit_code;
    std::vector<std::string> message_parts;
  };
  // The call fails with its exit status, says every part of its message and
  // leaves neither `out` nor a temporary file beside it.
  void expect_refused(const BadCall& bad, const std::string& out) const {
    std::string call = name_;
    for (const std::string& argument : bad.arguments) call += " " + argument;
    const CommandResult result = run(bad.arguments);
    EXPECT_EQ(result.status, bad.exit_code) << call << "\n" << result.output;
    for (const std::string& part : bad.message_parts) {
      EXPECT_NE(result.output.find(part), std::string::npos) << call << " should say '" << part << "', said:\n"
                                                             << result.output;
    }
    EXPECT_FALSE(std::filesystem::exists(out)) << call;
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp")) << call;
  }

  ScratchFolder scratch_{"generator"};
  std::filesystem::path work_;

 private:
  std::string name_;
  std::string path_;
};

}  // namespace test_support
