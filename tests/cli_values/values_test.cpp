// The rules every program reads its user's input by: strict numbers, files
// that cannot hang or exhaust a run, echoed text that stays readable, and the
// status each kind of failure ends a program with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/subprocess.hpp"
#include "tools/cli_values/command_line.hpp"
#include "base/values.hpp"

namespace {

using base::parse_finite;
using base::parse_unsigned;

TEST(Shown, EscapesWhatATerminalWouldInterpretAndCutsLongText) {
  const std::vector<std::tuple<std::string, std::size_t, std::string>> cases{
      {"pass 10", 40, "pass 10"},
      {std::string("a\0b", 3), 40, "a\\x00b"},
      {"tab\there\nnew", 40, "tab\\there\\nnew"},
      {"\x1b[2J", 40, "\\x1B[2J"},
      {"back\\slash", 40, "back\\\\slash"},
      {"\xC3\xA9", 40, "\\xC3\\xA9"},
      {std::string(200, 'x'), 5, "xxxxx... (195 more bytes)"},
  };
  for (const auto& [text, limit, expected] : cases) EXPECT_EQ(base::shown(text, limit), expected);
  EXPECT_EQ(base::quoted("a\nb"), "'a\\nb'");
}

TEST(ParseUnsigned, TakesDecimalDigitsOnlyAndChecksTheRangeOnTheValue) {
  std::string error;
  EXPECT_EQ(parse_unsigned("42", 1, 64, &error), 42u);
  EXPECT_EQ(parse_unsigned("010", 0, 64, &error), 10u);  // decimal, never octal
  EXPECT_EQ(parse_unsigned("18446744073709551615", 0, UINT64_MAX, &error), UINT64_MAX);

  // A value that fits 64 bits but not the caller's 32 is out of range, not cut.
  EXPECT_FALSE(parse_unsigned("4294967296", 0, UINT32_MAX, &error));
}

TEST(ParseFinite, TakesSignsFractionsAndExponents) {
  std::string error;
  EXPECT_EQ(parse_finite("1.5", 0, 10, &error), 1.5);
  EXPECT_EQ(parse_finite("+2", 0, 10, &error), 2.0);
  EXPECT_EQ(parse_finite("-0.25", -1, 1, &error), -0.25);
  EXPECT_EQ(parse_finite("1e3", 0, 1e4, &error), 1000.0);
}

// A refusal quotes the text as given, says what is wrong with it, and ends
// with the range the caller asked for.
TEST(ParseNumbers, RefusalsNameTheTextTheFaultAndTheRange) {
  enum class Parser : std::uint8_t { kWhole1To64, kFinite };
  using enum Parser;
  const std::vector<std::tuple<Parser, std::string, std::string>> bad{
      {kWhole1To64, "", "an empty value is not a number"},
      {kWhole1To64, "abc", "'abc' is not a number"},
      {kWhole1To64, "-1", "'-1' is not a number"},
      {kWhole1To64, "+1", "'+1' is not a number"},
      {kWhole1To64, "1+", "'1+' is not a number"},
      {kWhole1To64, "1/2", "'1/2' is not a number"},
      {kWhole1To64, " 7", "' 7' is not a number"},
      {kWhole1To64, "0x10", "'0x10' is not a number"},
      {kWhole1To64, "1.0", "'1.0' is not a number"},
      {kWhole1To64, "0", "'0' is out of range"},
      {kWhole1To64, "65", "'65' is out of range"},
      {kWhole1To64, "18446744073709551616", "'18446744073709551616' is out of range"},
      {kFinite, "nan", "'nan' is not a finite number"},
      {kFinite, "NaN", "'NaN' is not a finite number"},
      {kFinite, "inf", "'inf' is not a finite number"},
      {kFinite, "-infinity", "'-infinity' is not a finite number"},
      {kFinite, "1e999", "'1e999' is out of range"},
      {kFinite, "2e7", "'2e7' is out of range"},
      {kFinite, "0", "'0' is out of range"},
      {kFinite, "5ms", "'5ms' is not a number"},
      {kFinite, "0x1p3", "'0x1p3' is not a number"},
      {kFinite, "+-1", "'+-1' is not a number"},
      {kFinite, "", "an empty value is not a number"},
  };
  for (const auto& [parser, text, fault] : bad) {
    std::string error;
    if (parser == kWhole1To64) {
      EXPECT_FALSE(parse_unsigned(text, 1, 64, &error)) << text;
      EXPECT_EQ(error, fault + " (expected a whole number from 1 to 64)");
    } else {
      EXPECT_FALSE(parse_finite(text, 0.001, 1e7, &error)) << text;
      EXPECT_EQ(error, fault + " (expected a number from 0.001 to 1e+07)");
    }
  }
}

class Files : public testing::Test {
 protected:
  test_support::ScratchFolder scratch_{"cli_values"};
  std::string path(const std::string& name) const { return (scratch_.path() / name).string(); }
  void write(const std::string& name, const std::string& content) const { std::ofstream(path(name)) << content; }
};

TEST_F(Files, ReadsRegularFilesAndRefusesWhatCouldHangOrExhaustARun) {
  ASSERT_TRUE(scratch_.made());
  write("script.txt", "pass 0 1 2\n");
  write("big.txt", std::string(11, 'x'));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::string error;
  EXPECT_EQ(base::read_input_file(path("script.txt"), 10 + 1, &error), "pass 0 1 2\n");

  const std::vector<std::pair<std::string, std::string>> bad{
      {path("missing.txt"), "No such file or directory"},
      {scratch_.path().string(), "it is a folder, not a regular file"},
      {path("fifo"), "it is a FIFO, not a regular file"},  // refused without blocking
      {"/dev/zero", "it is a character device, not a regular file"},
      {path("big.txt"), "it is 11 bytes, more than the 10 this program reads"},
  };
  for (const auto& [file, reason] : bad) {
    EXPECT_FALSE(base::read_input_file(file, 10, &error)) << file;
    EXPECT_NE(error.find("cannot read "), std::string::npos) << error;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    EXPECT_FALSE(base::check_input_file(file, 10, &error)) << file;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
}

TEST_F(Files, OutputPathsAreCheckedWithTheSystemsReasonAndNothingIsCreated) {
  ASSERT_TRUE(scratch_.made());
  write("plain.txt", "x");
  std::string error;
  EXPECT_TRUE(base::check_output_file(path("new.png"), &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(path("new.png")));
  EXPECT_TRUE(base::check_output_file(path("plain.txt"), &error)) << error;

  const std::vector<std::pair<std::string, std::string>> bad{
      {path("no/such/folder/out.png"), "No such file or directory"},
      {scratch_.path().string(), "it is a folder"},
      {path("plain.txt") + "/out.png", "Not a directory"},
      {"", "an empty output path"},
  };
  for (const auto& [file, reason] : bad) {
    EXPECT_FALSE(base::check_output_file(file, &error)) << file;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }

  EXPECT_TRUE(base::make_output_folder(path("frames/deep"), &error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(path("frames/deep")));
  EXPECT_FALSE(base::make_output_folder(path("plain.txt"), &error));
  EXPECT_NE(error.find("plain.txt as the output folder: it is not a folder"), std::string::npos) << error;
}

// The status and the one line on stderr of a body that ends as `body` does.
std::pair<int, std::string> run_body(const std::function<int()>& body) {
  testing::internal::CaptureStderr();
  const int status = cli_values::run_main("prog", body);
  return {status, testing::internal::GetCapturedStderr()};
}

TEST(RunMain, EveryWayOutOfABodyBecomesOneMessageAndTheDocumentedStatus) {
  const std::vector<std::tuple<std::function<int()>, int, std::string>> cases{
      {[] { return 0; }, 0, ""},
      {[]() -> int { throw cli_values::UsageError("bad --stick 'x'"); }, 2,
       "prog: bad --stick 'x'\nRun prog --help for the options.\n"},
      {[]() -> int { throw cli_values::OutputError("cannot write a.png: Permission denied"); }, 1,
       "prog: cannot write a.png: Permission denied\n"},
      {[]() -> int { throw cli_values::Exit{cli_values::kExpectationFailed}; }, 3, ""},
      {[]() -> int { throw std::bad_alloc(); }, 1, "prog: out of memory\n"},
      {[]() -> int { throw std::runtime_error("Unicorn: map flash\x01"); }, 1,
       "prog: stopped: Unicorn: map flash\\x01\n"},
      {[]() -> int { throw 42; }, 1, "prog: stopped by an unexpected error\n"},
  };
  for (const auto& [body, status, message] : cases) {
    const auto [got_status, got_message] = run_body(body);
    EXPECT_EQ(got_status, status) << message;
    EXPECT_EQ(got_message, message);
  }
}

TEST(CommandLine, ValidatorsSayNotANumberAndHelpAndErrorsEndWithTheirStatus) {
  const auto parse = [](std::vector<std::string> arguments, std::uint64_t* count, std::optional<double>* ms) {
    CLI::App app{"test"};
    app.add_option("--count", *count)->transform(cli_values::whole_number(1, 100));
    app.add_option("--ms", *ms)->transform(cli_values::finite_number(0.001, 1e7));
    arguments.insert(arguments.begin(), "prog");
    std::vector<char*> argv;
    argv.reserve(arguments.size());
    for (auto& a : arguments) argv.push_back(a.data());
    return run_body([&] {
      cli_values::parse(app, static_cast<int>(argv.size()), argv.data(), "prog");
      return 0;
    });
  };
  std::uint64_t count = 0;
  std::optional<double> ms;
  EXPECT_EQ(parse({"--count", "010", "--ms", "2.5"}, &count, &ms).first, 0);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(ms, 2.5);

  const std::vector<std::pair<std::vector<std::string>, std::string>> bad{
      {{"--count", "abc"}, "prog: --count: 'abc' is not a number (expected a whole number from 1 to 100)\n"},
      {{"--count", "-1"}, "prog: --count: '-1' is not a number (expected a whole number from 1 to 100)\n"},
      {{"--ms", "nan"}, "prog: --ms: 'nan' is not a finite number (expected a number from 0.001 to 1e+07)\n"},
  };
  for (const auto& [arguments, message] : bad) {
    const auto [status, output] = parse(arguments, &count, &ms);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(output, message + "Run prog --help for the options.\n");
  }
}

}  // namespace
