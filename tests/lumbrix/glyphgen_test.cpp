// lumbrix_glyphgen, which makes LumbrixGlyphs.h: it must still produce the
// committed header byte for byte from the Debian fonts, and refuse bad
// command lines and wrong fonts without leaving a header behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/generator_test.hpp"

namespace {

using RunResult = test_support::CommandResult;

#ifndef LUMBRIX_GLYPHGEN_PATH
#define LUMBRIX_GLYPHGEN_PATH ""  // not in this build: every test skips
#endif

class LumbrixGlyphgen : public test_support::GeneratorTest {
 protected:
  LumbrixGlyphgen() : GeneratorTest("lumbrix_glyphgen", LUMBRIX_GLYPHGEN_PATH) {}
};

TEST_F(LumbrixGlyphgen, RegeneratesTheCommittedHeaderByteForByte) {
  expect_committed_header("LumbrixGlyphs.h", LUMBRIX_GLYPHS_HEADER_PATH, "xfonts-intl-chinese fonts-noto-cjk");
}

TEST_F(LumbrixGlyphgen, RefusesBadCommandLinesAndWrongFontsWithoutWritingAHeader) {
  const std::string out = (work_ / "LumbrixGlyphs.h").string();
  const std::string missing = (work_ / "no-such-font.pcf.gz").string();
  const std::string not_a_font = (work_ / "not-a-font.pcf.gz").string();
  std::ofstream(not_a_font) << "this is not a font\n";
  // A bitmap font of another character set, where the GB 2312 one belongs.
  const std::string latin_font = "/usr/share/fonts/X11/misc/6x10.pcf.gz";

  std::vector<BadCall> cases{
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
  };
  if (std::filesystem::exists(latin_font)) {
    cases.push_back(
        {{"--out", out, "--font-16", latin_font, "--font-outline", not_a_font}, 1, {"is not indexed by GB2312"}});
  }
  for (const BadCall& bad : cases) expect_refused(bad, out);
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
