// A fixture for the tests of the table generators (lumbrix_fontgen,
// lumbrix_glyphgen): each run in a scratch folder with its output logged,
// the committed header held against a fresh run, and bad command lines that
// must fail with their message and leave no header behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/subprocess.hpp"
#include "tests/support/text_files.hpp"

namespace test_support {

// A generator under test.
struct Generator {
  const char* name;              // the program as users call it
  const char* path;              // where the build put it; empty where the build has none, and every test skips
  const char* header;            // the file name of the header it writes
  const char* committed_header;  // the committed copy the firmware builds with
  const char* font_packages;     // the Debian packages of its source fonts
};

template <const Generator& kGenerator>
class GeneratorTest : public testing::Test {
 protected:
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

  // Where a run in the scratch folder writes its header.
  std::filesystem::path header() const { return work_ / kGenerator.header; }

  // A fresh run writes the committed header byte for byte and a PNG preview.
  // Exit status 3 means the source fonts are missing: the test skips and
  // says which packages give them.
  void expect_committed_header() const {
    const std::string committed_path = kGenerator.committed_header;
    const std::filesystem::path preview = work_ / "preview.png";
    const CommandResult result = run({"--out", header().string(), "--preview", preview.string()});
    if (result.status == 3) {
      GTEST_SKIP() << "source fonts are not installed (apt-get install " << kGenerator.font_packages << "):\n"
                   << result.output;
    }
    ASSERT_EQ(result.status, 0) << result.output;

    const std::string generated = read_file(header());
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

  // The refusals every generator shares, its command line being read by the
  // same code: no --out, --out without a value or with an empty one, --out
  // twice, an option it does not know.
  void expect_shared_refusals() const {
    const std::string out = header().string();
    const BadCall cases[] = {
        {{}, 2, {"--out <header> is required"}},
        {{"--out"}, 2, {"--out needs a value"}},
        {{"--out="}, 2, {"--out needs a non-empty value"}},
        {{"--out", out, "--out", out}, 2, {"--out given twice"}},
        {{"--out", out, "--size", "8"}, 2, {"unknown option '--size'"}},
    };
    for (const BadCall& bad : cases) expect_refused(bad, out);
  }

  // A font file that is not there, and one that is no font.
  std::string missing_font() const { return (work_ / "no-such-font.pcf.gz").string(); }
  std::string make_non_font() const {
    const std::filesystem::path path = work_ / "not-a-font.pcf.gz";
    std::ofstream(path) << "this is not a font\n";
    return path.string();
  }

  ScratchFolder scratch_{"generator"};
  std::filesystem::path work_;

 private:
  std::string name_ = kGenerator.name;
  std::string path_ = kGenerator.path;
};

}  // namespace test_support
