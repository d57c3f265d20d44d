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

constexpr test_support::Generator kGlyphgen{"lumbrix_glyphgen", LUMBRIX_GLYPHGEN_PATH, "LumbrixGlyphs.h",
                                            LUMBRIX_GLYPHS_HEADER_PATH, "xfonts-intl-chinese fonts-noto-cjk"};
using LumbrixGlyphgen = test_support::GeneratorTest<kGlyphgen>;

TEST_F(LumbrixGlyphgen, RegeneratesTheCommittedHeaderByteForByte) { expect_committed_header(); }

TEST_F(LumbrixGlyphgen, RefusesBadCommandLinesAndWrongFontsWithoutWritingAHeader) {
  const std::string out = header().string();
  const std::string missing = missing_font();
  const std::string not_a_font = make_non_font();
  // A bitmap font of another character set, where the GB 2312 one belongs.
  const std::string latin_font = "/usr/share/fonts/X11/misc/6x10.pcf.gz";

  expect_shared_refusals();
  std::vector<BadCall> cases{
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
