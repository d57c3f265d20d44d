// lumbrix_glyphgen, which makes LumbrixGlyphs.h: it must still produce the
// committed header byte for byte from the Debian fonts, and refuse bad
// command lines and wrong fonts without leaving a header behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.hpp"

namespace {

using test_support::first_difference;
using test_support::read_file;
using RunResult = test_support::CommandResult;

class LumbrixGlyphgen : public testing::Test {
 protected:
  void SetUp() override {
#ifndef LUMBRIX_GLYPHGEN_PATH
    GTEST_SKIP() << "lumbrix_glyphgen is not part of this build (add tools/glyphgen to the top-level CMakeLists.txt)";
#else
    ASSERT_TRUE(scratch_.made()) << "cannot make a scratch folder";
    work_ = scratch_.path();
#endif
  }

  RunResult run(const std::vector<std::string>& arguments) const {
#ifdef LUMBRIX_GLYPHGEN_PATH
    return test_support::run_program(LUMBRIX_GLYPHGEN_PATH, arguments, work_ / "glyphgen.log");
#else
    (void)arguments;
    return {};
#endif
  }

  test_support::ScratchFolder scratch_{"lumbrix_glyphgen"};
  std::filesystem::path work_;
};

TEST_F(LumbrixGlyphgen, RegeneratesTheCommittedHeaderByteForByte) {
  const std::filesystem::path header = work_ / "LumbrixGlyphs.h";
  const std::filesystem::path preview = work_ / "preview.png";
  const RunResult result = run({"--out", header.string(), "--preview", preview.string()});
  if (result.status == 3) {
    GTEST_SKIP() << "source fonts are not installed (apt-get install xfonts-intl-chinese fonts-noto-cjk):\n"
                 << result.output;
  }
  ASSERT_EQ(result.status, 0) << result.output;

  const std::string generated = read_file(header);
  const std::string committed = read_file(LUMBRIX_GLYPHS_HEADER_PATH);
  ASSERT_FALSE(committed.empty()) << "cannot read " << LUMBRIX_GLYPHS_HEADER_PATH;
  EXPECT_TRUE(generated == committed) << "the committed header is not what lumbrix_glyphgen makes from these fonts: "
                                      << first_difference(committed, generated)
                                      << "\nregenerate it with lumbrix_glyphgen --out " << LUMBRIX_GLYPHS_HEADER_PATH;

  const std::string png = read_file(preview);
  ASSERT_GE(png.size(), 24U);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
}

TEST_F(LumbrixGlyphgen, RefusesBadCommandLinesAndWrongFontsWithoutWritingAHeader) {
  const std::string out = (work_ / "LumbrixGlyphs.h").string();
  const std::string missing = (work_ / "no-such-font.pcf.gz").string();
  const std::string not_a_font = (work_ / "not-a-font.pcf.gz").string();
  std::ofstream(not_a_font) << "this is not a font\n";
  // A bitmap font of another character set, where the GB 2312 one belongs.
  const std::string latin_font = "/usr/share/fonts/X11/misc/6x10.pcf.gz";

  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::vector<std::string> message_parts;
    bool needs_latin_font = false;
  };
  const std::vector<Case> cases{
      {{}, 2, {"--out <header> is required"}},
      {{"--out"}, 2, {"--out needs a value"}},
      {{"--out="}, 2, {"--out needs a non-empty value"}},
      {{"--out", out, "--out", out}, 2, {"--out given twice"}},
      {{"--out", out, "--size", "16"}, 2, {"unknown option '--size'"}},
      {{"--out", out, "--\x1b[2J"}, 2, {"unknown option '--\\x1B[2J'"}},
      {{"--out", out, "--font-16", missing}, 3, {missing, "Hzk1", "xfonts-intl-chinese", "--font-16"}},
      {{"--out", out, "--font-16", "/dev/zero"},
       2,
       {"cannot read /dev/zero: it is a character device, not a regular file"}},
      {{"--out", out, "--font-16", not_a_font, "--font-outline", not_a_font}, 1, {"cannot read font file", not_a_font}},
      {{"--out", out, "--font-16", latin_font, "--font-outline", not_a_font}, 1, {"is not indexed by GB2312"}, true},
  };
  for (const Case& test : cases) {
    std::string call;
    for (const std::string& argument : test.arguments) call += " " + argument;
    if (test.needs_latin_font && !std::filesystem::exists(latin_font)) continue;
    const RunResult result = run(test.arguments);
    EXPECT_EQ(result.status, test.exit_code) << "lumbrix_glyphgen" << call << "\n" << result.output;
    for (const std::string& part : test.message_parts) {
      EXPECT_NE(result.output.find(part), std::string::npos)
          << "lumbrix_glyphgen" << call << " should say '" << part << "', said:\n"
          << result.output;
    }
    EXPECT_FALSE(std::filesystem::exists(out)) << "lumbrix_glyphgen" << call;
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp")) << "lumbrix_glyphgen" << call;
  }
}

TEST_F(LumbrixGlyphgen, HelpNamesEveryFontAndItsPackage) {
  const RunResult result = run({"--help"});
  ASSERT_EQ(result.status, 0) << result.output;
  for (const char* part :
       {"--out", "--preview", "--font-16", "--font-outline", "xfonts-intl-chinese", "fonts-noto-cjk"}) {
    EXPECT_NE(result.output.find(part), std::string::npos) << part << " missing from:\n" << result.output;
  }
}

}  // namespace
