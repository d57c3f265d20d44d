// lumbrix-showcase, the driver's pictures for people: it must write every
// scene and the numbered marquee frames as PNG files, and turn away bad
// command lines with a message and exit status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.hpp"

namespace {

using test_support::read_file;
using RunResult = test_support::CommandResult;

class LumbrixShowcase : public testing::Test {
 protected:
  void SetUp() override {
#ifndef LUMBRIX_SHOWCASE_PATH
    GTEST_SKIP() << "lumbrix-showcase is not part of this build (add tools/lumbrix_showcase to the top-level "
                    "CMakeLists.txt)";
#else
    ASSERT_TRUE(scratch_.made()) << "cannot make a scratch folder";
#endif
  }

  RunResult run(const std::vector<std::string>& arguments) const {
#ifdef LUMBRIX_SHOWCASE_PATH
    return test_support::run_program(LUMBRIX_SHOWCASE_PATH, arguments, scratch_.path() / "showcase.log");
#else
    (void)arguments;
    return {};
#endif
  }

  test_support::ScratchFolder scratch_{"lumbrix_showcase"};
};

bool is_png(const std::filesystem::path& path) {
  const std::string bytes = read_file(path);
  return bytes.size() > 24 && bytes.substr(0, 8) == std::string("\x89PNG\r\n\x1a\n", 8);
}

TEST_F(LumbrixShowcase, WritesEverySceneAndTheNumberedMarqueeFrames) {
  const std::filesystem::path out = scratch_.path() / "frames" / "nested";
  const RunResult result = run({out.string(), "--steps", "40", "--every", "16", "--scale", "1"});
  ASSERT_EQ(result.status, 0) << result.output;
  for (const char* name :
       {"01-lines.png", "02-circles.png", "03-glyphs.png", "04-picture.png", "05-inverse.png", "06-turned.png",
        "07-display-off.png", "08-cleared.png", "marquee-0016.png", "marquee-0032.png"}) {
    EXPECT_TRUE(is_png(out / name)) << name;
  }
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 10);
}

TEST_F(LumbrixShowcase, TurnsAwayBadCommandLines) {
  const std::filesystem::path file = scratch_.path() / "a-file";
  std::ofstream(file) << "not a folder\n";
  const std::string out = (scratch_.path() / "out").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases{
      {{}, "out is required"},
      {{file.string()}, "cannot use " + file.string() + " as the output folder"},
      {{out, "--steps", "0"}, "--steps"},
      {{out, "--every", "many"}, "--every"},
      {{out, "--scale", "99"}, "--scale"},
      {{out, "--frames", "3"}, "--frames"},
      {{out, "--steps", "-1"}, "--steps: '-1' is not a number"},
      {{out, "--steps", "1e3"}, "--steps: '1e3' is not a number"},
      {{out, "--steps", "10", "--every", "20"}, "--every 20 is beyond the 10 marquee steps"},
      {{out, "--scale", "nan"}, "--scale: 'nan' is not a number"},
  };
  for (const Case& c : cases) {
    std::string call;
    for (const std::string& argument : c.arguments) call += " " + argument;
    const RunResult result = run(c.arguments);
    EXPECT_EQ(result.status, 2) << "lumbrix-showcase" << call << "\n" << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos)
        << "lumbrix-showcase" << call << " should say '" << c.message << "', said:\n"
        << result.output;
  }
  EXPECT_FALSE(std::filesystem::exists(out));

  const RunResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--steps"), std::string::npos) << help.output;
}

}  // namespace
