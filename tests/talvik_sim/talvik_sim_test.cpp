// talvik-sim as a user meets it: stick scripts, clear errors for bad
// arguments, and a VCD of the panel bus that sigrok-cli's SPI decoder reads
// back as the bytes of the wire record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/subprocess.hpp"
#include "tools/talvik_sim/run_options.hpp"
#include "session/run_outputs.hpp"
#include "session/stick_script.hpp"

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
  const auto script = session::parse_script("# sweep\nglide\npass 0 -100% 50%\npass 10 4095 0\n", &error);
  ASSERT_TRUE(script) << error;
  EXPECT_TRUE(script->glide);
  EXPECT_EQ(script->points.front().raw, (std::array<std::uint16_t, 2>{0, 3072}));
  EXPECT_EQ(script->at_pass(5)[0], 2048);  // halfway while gliding
  EXPECT_EQ(script->at_pass(99)[0], 4095);
  const auto latest = session::parse_script("ms 10000000 0 0\n", &error);
  ASSERT_TRUE(latest) << error;
  EXPECT_EQ(latest->points.front().key, session::kMaxScriptMillis);

  const std::vector<std::pair<std::string, std::string>> bad{
      {"pass 0 1 2\nms 5 1 2\n", "line 2: a script keys all points by pass or all by ms, not both"},
      {"pass 0 4096 0\n", "line 1: bad position '4096' (0..4095 or -100%..100%)"},
      {"pass 0 nan% 0\n", "line 1: bad position 'nan%' (0..4095 or -100%..100%)"},
      {"pass 0 0 -inf%\n", "line 1: bad position '-inf%' (0..4095 or -100%..100%)"},
      {"pass 0 -1 0\n", "line 1: bad position '-1' (0..4095 or -100%..100%)"},
      {"pass x 1 2\n",
       "line 1: bad pass value: 'x' is not a number (expected a whole number from 0 to 18446744073709551615)"},
      {"pass -1 1 2\n",
       "line 1: bad pass value: '-1' is not a number (expected a whole number from 0 to 18446744073709551615)"},
      // Milliseconds past the longest run would overflow as picoseconds.
      {"ms 18446744074 1 2\n",
       "line 1: bad ms value: '18446744074' is out of range (expected a whole number from 0 to 10000000)"},
      {"pass 0 1 2\npass 10 1 2\npass 5 1 2\n",
       "line 3: pass 5 comes after pass 10: points go in order, each after the one before"},
      {"ms 3 1 2\nms 3 1 2\n", "line 2: ms 3 comes after ms 3: points go in order, each after the one before"},
      {"move 1 2 3\n", "line 1: expected 'pass', 'ms' or 'glide', got 'move'"},
      {std::string("\x01\xFF") + std::string(300, 'z') + "\n",
       "line 1: expected 'pass', 'ms' or 'glide', got '\\x01\\xFF" + std::string(38, 'z') + "... (262 more bytes)'"},
      {"# nothing\n", "the script has no points"},
  };
  for (const auto& [text, message] : bad) {
    EXPECT_FALSE(session::parse_script(text, &error)) << text;
    EXPECT_EQ(error, message);
  }
}

TEST(TalvikSim, BadArgumentsGetAClearMessageAndExitStatusTwo) {
  test_support::ScratchFolder scratch("talvik_sim_bad");
  ASSERT_TRUE(scratch.made());
  const std::string dir = scratch.path().string();
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  std::ofstream(dir + "/binary.txt") << std::string(200'000, '\x01');
  std::ofstream(dir + "/order.txt") << "pass 0 0 0\npass 9 0 0\npass 4 0 0\n";
  std::ofstream(dir + "/short.scenario") << "run ms 10\n";
  // Every case must end at once: a hang shows as status 124 from timeout(1).
  const std::vector<std::pair<std::string, std::string>> cases{
      {"--stick 5000,0", "bad --stick"},
      {"--stick nan%,nan%", "'nan' is not a finite number"},
      {"--spi-fault 3=maybe", "bad status 'maybe'"},
      {"--spi-fault -1=error", "bad transfer pattern '-1'"},
      {"--adc-stall 7:0", "bad ADC channel '7'"},
      {"--adc-stall 9:-1", "bad conversion pattern '-1'"},
      {"--fail-init flux=error", "unknown call 'flux'"},
      // One occurrence in the board's 32-bit count: no wrap, no pattern, no sign.
      {"--fail-init spi:4294967296=error", "'4294967296'"},
      {"--fail-init spi:1+=error", "'1+'"},
      {"--fail-init spi:1/2=error", "'1/2'"},
      {"--fail-init spi:-1=error", "'-1'"},
      {"--passes 0", "--passes: '0' is out of range"},
      {"--passes abc", "--passes: 'abc' is not a number"},
      {"--duration nan", "--duration: 'nan' is not a finite number"},
      {"--duration inf", "--duration: 'inf' is not a finite number"},
      {"--passes 10 --duration 5", "--passes excludes --duration"},
      {"--stick 0,0 --script " + dir + "/order.txt", "excludes"},
      {"--every 5", "--every requires --frames"},
      {"--scale 2", "--scale sets the size of the pictures: give --png, --frames or --gif too"},
      {"--scenario " + dir + "/short.scenario --gif " + dir + "/run.gif",
       "--scenario and --gif cannot be given together"},
      {"--frames " + dir + "/frames --every 200", "--every 200 is beyond the run of 100 passes"},
      {"--script /dev/zero", "cannot read /dev/zero: it is a character device, not a regular file"},
      {"--script " + dir + "/fifo", "it is a FIFO, not a regular file"},
      {"--script " + dir + "/missing.txt", "No such file or directory"},
      {"--script " + dir + "/binary.txt", "got '\\x01\\x01"},
      {"--script " + dir + "/order.txt", "line 3: pass 4 comes after pass 9"},
      {"--png " + dir + "/no/such/folder/panel.png", "cannot write " + dir + "/no/such/folder/panel.png"},
      {"--vcd " + dir, "it is a folder"},
      {"--wire-text " + dir + "/no/wire.txt", "No such file or directory"},
      {"--no-such-option", "no-such-option"},
  };
  for (const auto& [args, message] : cases) {
    const auto result = run("timeout 10 " + std::string(TALVIK_SIM) + " " + args);
    EXPECT_EQ(result.status, 2) << args << "\n" << result.output;
    EXPECT_NE(result.output.find(message), std::string::npos) << args << "\n" << result.output;
    EXPECT_LT(result.output.size(), 600u) << args;  // one message, not the input echoed back
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/frames")) << "nothing is made before the arguments are checked";
}

TEST(TalvikSim, EndOfRunNamesTheFailedCallAndSetsTheExitStatus) {
  // How the run ends against how --expect says it must (running by default):
  // exit status 3 when they differ.
  const std::vector<std::tuple<std::string, int, std::string>> cases{
      {"--crystal-missing --duration 300", 3,
       "firmware        error stop in Error_Handler, called from SystemClock_Config after HAL_RCC_OscConfig returned "
       "HAL_TIMEOUT (injected: --crystal-missing) at 202.004 ms"},
      {"--crystal-missing --duration 300 --expect error-stop", 0, "passes          0"},
      {"--fail-init clock=busy --expect error-stop", 0,
       "after HAL_RCC_ClockConfig returned HAL_BUSY (injected: --fail-init clock=busy)"},
      {"--passes 3 --expect error-stop", 3, "firmware        running the main loop"},
      {"--passes 1 --spi-fault 0/2=timeout", 3,
       "no main-loop pass began within the 5000.000 ms per-pass limit (waiting since 0.000 ms): in start-up, step "
       "Create_OLED; HAL_SPI_Transmit returned HAL_TIMEOUT (injected: --spi-fault 0/2=timeout)"},
  };
  for (const auto& [args, status, line] : cases) {
    const auto result = run(std::string(TALVIK_SIM) + " --no-panel " + args);
    EXPECT_EQ(result.status, status) << args << "\n" << result.output;
    EXPECT_NE(result.output.find(line), std::string::npos) << args << "\n" << result.output;
  }
}

TEST(TalvikSim, SaysSoWhenTheRunEndsBeforeItsFirstFrame) {
  test_support::ScratchFolder scratch("talvik_sim_frames");
  ASSERT_TRUE(scratch.made());
  const std::string frames = (scratch.path() / "frames").string();
  const auto result =
      run(std::string(TALVIK_SIM) + " --duration 300 --no-panel --frames " + frames + " --every 100000");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("talvik-sim: no frame written to " + frames + ": the run ended after "),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("passes, before pass 100000 (--every)"), std::string::npos) << result.output;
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
    const auto pattern = session::parse_index_pattern(c.text, "transfer", &error);
    ASSERT_TRUE(pattern) << c.text << ": " << error;
    EXPECT_EQ(pattern->first, c.first) << c.text;
    EXPECT_EQ(pattern->every, c.every) << c.text;
    EXPECT_EQ(pattern->count, c.count) << c.text;
  }
  // No sign (std::stoull took -1 as 2^64 - 1), nothing after the pattern, no wrap.
  for (const std::string text :
       {"",   "x",  "+",    "/2",   "3-",   "3++", "3+1", "3/",  "3/0", "3/x", "3/2x", "99999999999999999999",
        "-1", "+3", "3/-2", "3/+2", "1/2+", " 3",  "3 ",  "0x10"}) {
    std::string error;
    EXPECT_FALSE(session::parse_index_pattern(text, "transfer", &error)) << text;
    EXPECT_EQ(error, "bad transfer pattern '" + text + "' (use N, N+ or N/M)");
  }
}

TEST(RunOptions, AdcStallsNameChannelEightOrNineAndAPattern) {
  std::string error;
  const auto stall = session::parse_adc_stall("8:2/5", &error);
  ASSERT_TRUE(stall) << error;
  EXPECT_EQ(stall->channel, 8);
  EXPECT_EQ(stall->conversions.first, 2u);
  EXPECT_EQ(stall->conversions.every, 5u);
  EXPECT_EQ(stall->conversions.count, 0u);

  const std::vector<std::pair<std::string, std::string>> bad{
      {"9:-1", "bad conversion pattern '-1' (use N, N+ or N/M)"},
      {"9", "bad --adc-stall '9' (use CHANNEL:PATTERN)"},
      {"7:0", "bad ADC channel '7' (the stick is on 8 and 9)"},
      {":0", "bad ADC channel '' (the stick is on 8 and 9)"},
      {"9:x", "bad conversion pattern 'x' (use N, N+ or N/M)"},
  };
  for (const auto& [text, message] : bad) {
    EXPECT_FALSE(session::parse_adc_stall(text, &error)) << text;
    EXPECT_EQ(error, message);
  }
}

TEST(RunOptions, StickIsAFixedPositionAScriptFileOrTheDemo) {
  std::string error;
  const auto fixed = session::stick_input("4095,-100%", "", &error);
  ASSERT_TRUE(fixed) << error;
  EXPECT_EQ(fixed->fixed, (std::array<std::uint16_t, 2>{4095, 0}));

  const auto demo = session::stick_input("", "", &error);
  ASSERT_TRUE(demo) << error;
  EXPECT_FALSE(demo->fixed);
  EXPECT_EQ(demo->script.points.size(), session::demo_script().points.size());

  const std::vector<std::pair<std::string, std::string>> bad{
      {"2048", "bad --stick '2048' (use AXIS0,AXIS1 with 0..4095 or -100%..100%)"},
      {"nan%,nan%", "bad --stick 'nan%,nan%': 'nan' is not a finite number (expected a number from -100 to 100)"},
      {"0,101%", "bad --stick '0,101%': '101' is out of range (expected a number from -100 to 100)"},
      {"0,4096", "bad --stick '0,4096': '4096' is out of range (expected a whole number from 0 to 4095)"},
      {"0,1,2", "bad --stick '0,1,2': '1,2' is not a number (expected a whole number from 0 to 4095)"},
  };
  for (const auto& [stick, message] : bad) {
    EXPECT_FALSE(session::stick_input(stick, "", &error)) << stick;
    EXPECT_EQ(error, message);
  }

  const auto dir = temp_dir();
  const auto script = dir / "stick.txt";
  std::ofstream(script) << "ms 0 0 0\nms 10 4095 4095\n";
  const auto scripted = session::stick_input("", script.string(), &error);
  ASSERT_TRUE(scripted) << error;
  EXPECT_EQ(scripted->script.key, session::StickScript::Key::kMillis);
  EXPECT_EQ(scripted->script.points.size(), 2u);

  std::ofstream(script) << "pass 0 1 2\nms 5 1 2\n";
  EXPECT_FALSE(session::stick_input("", script.string(), &error));
  EXPECT_EQ(error, script.string() + ": line 2: a script keys all points by pass or all by ms, not both");
  std::filesystem::remove_all(dir);
}

TEST(RunOutputs, PanelTextIsTheGlassInAFrame) {
  sim::GlassFrame frame;
  frame.level[0] = 255;  // top left pixel: the upper half of the first character
  const std::string text = session::frame_text(frame);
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
