// talvik-sim as a user meets it: stick scripts, clear errors for bad
// arguments, and a VCD of the panel bus that sigrok-cli's SPI decoder reads
// back as the bytes of the wire record.
#include <gtest/gtest.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.hpp"
#include "tools/talvik_sim/run_options.hpp"
#include "tools/talvik_sim/run_outputs.hpp"
#include "tools/talvik_sim/stick_script.hpp"

namespace {

using Result = test_support::CommandResult;

Result run(const std::string& command) { return test_support::run_command(command); }

std::filesystem::path temp_dir() {
  auto dir = std::filesystem::temp_directory_path() / ("talvik_sim_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(StickScript, ParsesPassAndTimeKeyedPointsAndRejectsMixtures) {
  std::string error;
  const auto script = talvik_sim::parse_script("# sweep\nglide\npass 10 4095 0\npass 0 -100% 50%\n", &error);
  ASSERT_TRUE(script) << error;
  EXPECT_TRUE(script->glide);
  EXPECT_EQ(script->points.front().raw, (std::array<std::uint16_t, 2>{0, 3072}));  // sorted by pass
  EXPECT_EQ(script->at_pass(5)[0], 2048);                                         // halfway while gliding
  EXPECT_EQ(script->at_pass(99)[0], 4095);

  const std::vector<std::pair<std::string, std::string>> bad{
      {"pass 0 1 2\nms 5 1 2\n", "line 2: a script keys all points by pass or all by ms, not both"},
      {"pass 0 4096 0\n", "line 1: bad position '4096' (0..4095 or -100%..100%)"},
      {"pass x 1 2\n", "line 1: bad pass value 'x'"},
      {"move 1 2 3\n", "line 1: expected 'pass', 'ms' or 'glide', got 'move'"},
      {"# nothing\n", "the script has no points"},
  };
  for (const auto& [text, message] : bad) {
    EXPECT_FALSE(talvik_sim::parse_script(text, &error)) << text;
    EXPECT_EQ(error, message);
  }
}

TEST(TalvikSim, BadArgumentsGetAClearMessageAndExitStatusTwo) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"--stick 5000,0", "bad --stick"},
      {"--spi-fault 3=maybe", "bad status 'maybe'"},
      {"--adc-stall 7:0", "bad ADC channel '7'"},
      {"--fail-init flux=error", "unknown call 'flux'"},
      {"--passes 0", "--passes"},
      {"--no-such-option", "no-such-option"},
  };
  for (const auto& [args, message] : cases) {
    const auto result = run(std::string(TALVIK_SIM) + " " + args);
    EXPECT_EQ(result.status, 2) << args << "\n" << result.output;
    EXPECT_NE(result.output.find(message), std::string::npos) << args << "\n" << result.output;
  }
}

TEST(TalvikSim, ReportsTheErrorStopUnderAMissingCrystal) {
  const auto result = run(std::string(TALVIK_SIM) + " --crystal-missing --duration 300 --no-panel");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("firmware        the error stop (interrupts masked)"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("passes          0"), std::string::npos) << result.output;
}

TEST(TalvikSim, VcdDecodesToTheBytesOfTheWireRecord) {
  if (std::string(SIGROK_CLI).empty()) GTEST_SKIP() << "sigrok-cli is not installed (Debian package sigrok-cli)";
  const auto dir = temp_dir();
  const auto vcd = dir / "bus.vcd";
  const auto wire = dir / "wire.txt";
  const auto sim = run(std::string(TALVIK_SIM) + " --passes 2 --stick 0,4095 --no-panel --spi-fault 40=error --vcd " +
                       vcd.string() + " --wire-text " + wire.string());
  ASSERT_EQ(sim.status, 0) << sim.output;

  // What the record says was shifted out (failed transfers put nothing on the bus).
  std::vector<std::string> recorded;
  std::ifstream in(wire);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string time, kind, value, dc, res, status;
    if (words >> time >> kind >> value >> dc >> res >> status && kind == "spi" && status == "status=0") {
      recorded.push_back(value.substr(2));
    }
  }
  ASSERT_EQ(recorded.size(), 1076u + 2u * 1048u - 1u);

  const auto decoded = run(std::string(SIGROK_CLI) + " -I vcd -i " + vcd.string() +
                           " -P spi:clk=SCK:mosi=MOSI:cpol=0:cpha=0:bitorder=msb-first:wordsize=8 -A spi=mosi-data");
  ASSERT_EQ(decoded.status, 0) << decoded.output;
  std::vector<std::string> bytes;
  std::istringstream lines(decoded.output);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(": ");
    if (line.rfind("spi-1", 0) == 0 && colon != std::string::npos) bytes.push_back(line.substr(colon + 2));
  }
  EXPECT_EQ(bytes, recorded);
  std::filesystem::remove_all(dir);
}

TEST(RunOptions, IndexPatternsAreNThenNPlusThenNSlashM) {
  struct Case {
    std::string text;
    std::uint64_t first, every, count;
  };
  const std::vector<Case> good{
      {"0", 0, 1, 1},      // only occurrence 0
      {"7", 7, 1, 1},      // only occurrence 7
      {"3+", 3, 1, 0},     // 3 and every one after it
      {"40/7", 40, 7, 0},  // 40, 47, 54, ...
      {"0/1", 0, 1, 0},    // every one
  };
  for (const Case& c : good) {
    std::string error;
    const auto pattern = talvik_sim::parse_index_pattern(c.text, "transfer", &error);
    ASSERT_TRUE(pattern) << c.text << ": " << error;
    EXPECT_EQ(pattern->first, c.first) << c.text;
    EXPECT_EQ(pattern->every, c.every) << c.text;
    EXPECT_EQ(pattern->count, c.count) << c.text;
  }
  for (const std::string text :
       {"", "x", "+", "/2", "3-", "3++", "3+1", "3/", "3/0", "3/x", "3/2x", "99999999999999999999"}) {
    std::string error;
    EXPECT_FALSE(talvik_sim::parse_index_pattern(text, "transfer", &error)) << text;
    EXPECT_EQ(error, "bad transfer pattern '" + text + "' (use N, N+ or N/M)");
  }
}

TEST(RunOptions, AdcStallsNameChannelEightOrNineAndAPattern) {
  std::string error;
  const auto stall = talvik_sim::parse_adc_stall("8:2/5", &error);
  ASSERT_TRUE(stall) << error;
  EXPECT_EQ(stall->channel, 8);
  EXPECT_EQ(stall->conversions.first, 2u);
  EXPECT_EQ(stall->conversions.every, 5u);
  EXPECT_EQ(stall->conversions.count, 0u);

  const std::vector<std::pair<std::string, std::string>> bad{
      {"9", "bad --adc-stall '9' (use CHANNEL:PATTERN)"},
      {"7:0", "bad ADC channel '7' (the stick is on 8 and 9)"},
      {":0", "bad ADC channel '' (the stick is on 8 and 9)"},
      {"9:x", "bad conversion pattern 'x' (use N, N+ or N/M)"},
  };
  for (const auto& [text, message] : bad) {
    EXPECT_FALSE(talvik_sim::parse_adc_stall(text, &error)) << text;
    EXPECT_EQ(error, message);
  }
}

TEST(RunOptions, StickIsAFixedPositionAScriptFileOrTheDemo) {
  std::string error;
  const auto fixed = talvik_sim::stick_input("4095,-100%", "", &error);
  ASSERT_TRUE(fixed) << error;
  EXPECT_EQ(fixed->fixed, (std::array<std::uint16_t, 2>{4095, 0}));

  const auto demo = talvik_sim::stick_input("", "", &error);
  ASSERT_TRUE(demo) << error;
  EXPECT_FALSE(demo->fixed);
  EXPECT_EQ(demo->script.points.size(), talvik_sim::demo_script().points.size());

  EXPECT_FALSE(talvik_sim::stick_input("2048", "", &error));
  EXPECT_EQ(error, "bad --stick '2048' (use AXIS0,AXIS1 with 0..4095 or -100%..100%)");

  const auto dir = temp_dir();
  const auto script = dir / "stick.txt";
  std::ofstream(script) << "ms 0 0 0\nms 10 4095 4095\n";
  const auto scripted = talvik_sim::stick_input("", script.string(), &error);
  ASSERT_TRUE(scripted) << error;
  EXPECT_EQ(scripted->script.key, talvik_sim::StickScript::Key::kMillis);
  EXPECT_EQ(scripted->script.points.size(), 2u);

  std::ofstream(script) << "pass 0 1 2\nms 5 1 2\n";
  EXPECT_FALSE(talvik_sim::stick_input("", script.string(), &error));
  EXPECT_EQ(error, script.string() + ": line 2: a script keys all points by pass or all by ms, not both");
  std::filesystem::remove_all(dir);
}

TEST(RunOutputs, PanelTextIsTheGlassInAFrame) {
  sim::GlassFrame frame;
  frame.level[0] = 255;  // top left pixel: the upper half of the first character
  const std::string text = talvik_sim::frame_text(frame);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 34u);
  const std::string border = "+" + std::string(128, '-') + "+";
  EXPECT_EQ(lines.front(), border);
  EXPECT_EQ(lines.back(), border);
  EXPECT_EQ(lines[1], "|\u2580" + std::string(127, ' ') + "|");
  EXPECT_EQ(lines[32], "|" + std::string(128, ' ') + "|");
}

}  // namespace
