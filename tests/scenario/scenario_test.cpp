// Scenarios: the parser, the panel's text read back through the driver's
// fonts, panel pictures read back, and the programs' ends: exit statuses,
// the summary as JSON, the HAL call trace and a failed expectation.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/subprocess.hpp"
#include "tests/support/talvik_fixture.hpp"
#include "tests/support/text_files.hpp"
#include "session/scenario/check.hpp"
#include "session/scenario/panel_text.hpp"
#include "tools/scenario/report.hpp"
#include "session/scenario/scenario.hpp"

namespace {

using scenario::parse_scenario;

TEST(ScenarioParse, ReadsEveryKindOfLine) {
  std::string error;
  const auto s = parse_scenario(
      "# a comment\n"
      "glide\n"
      "pass 0 -100% 0%   # stick\n"
      "pass 50 100% 4095\n"
      "run passes 60\n"
      "fault crystal-missing\n"
      "fault pass 40 spi-fault 0+=timeout\n"
      "fault adc-stall 9:3/2\n"
      "expect pass 40 text 0,16 size 16 \"1#9 \\\"x\\\"\"   # '#' inside the quotes is text\n"
      "expect ms 2.5 png golden.png region 0,16,64,16\n"
      "expect end state error-stop in Error_Handler\n"
      "expect end failed-call HAL_RCC_OscConfig HAL_TIMEOUT\n"
      "expect pass 3 var Gimbrel_Value[1] f32 >= -99.5\n",
      &error);
  ASSERT_TRUE(s) << error;
  ASSERT_TRUE(s->stick);
  EXPECT_TRUE(s->stick->glide);
  ASSERT_EQ(s->stick->points.size(), 2u);
  // The second point gives one axis as a percentage and the other as a raw value; both must come
  // out as 4095, the top of the 12-bit range.
  EXPECT_EQ(s->stick->points[1].raw, (std::array<std::uint16_t, 2>{4095, 4095}));
  EXPECT_EQ(s->run_passes, 60u);
  ASSERT_EQ(s->faults.size(), 3u);
  // A fault without a pass number is in force from power-on, and its empty pass marks that. The
  // SPI fault carries pass 40 instead.
  EXPECT_FALSE(s->faults[0].pass);
  EXPECT_EQ(s->faults[1].pass, 40u);
  // 3 is the numeric value of HAL_TIMEOUT in the HAL's status type.
  EXPECT_EQ(std::get<host_hal::SpiFault>(s->faults[1].what).status, 3);
  // The fault is restated as the command-line option it stands for, with its starting pass added,
  // so a scenario and a command line name the same fault alike.
  EXPECT_EQ(s->faults[1].option, "--spi-fault 0+=timeout from pass 40");
  // power_on_faults() sorts the faults into those the board acts out and those the HAL answers
  // for, leaving out any that begin at a later pass.
  EXPECT_TRUE(scenario::power_on_faults(*s).board.crystal_missing);
  EXPECT_EQ(scenario::power_on_faults(*s).board.adc_stalls.size(), 1u);
  EXPECT_TRUE(scenario::power_on_faults(*s).hal.spi_faults.empty()) << "a fault from a pass is not a power-on fault";

  ASSERT_EQ(s->expectations.size(), 5u);
  const auto& text = std::get<scenario::TextExpect>(s->expectations[0].what);
  // The parsed text has its escaped quotes resolved and keeps the '#', while the source keeps the
  // escapes as written and loses the trailing comment.
  EXPECT_EQ(text.text, "1#9 \"x\"");
  EXPECT_EQ(s->expectations[0].line, 9);
  EXPECT_EQ(s->expectations[0].source, "expect pass 40 text 0,16 size 16 \"1#9 \\\"x\\\"\"");
  const auto& png = std::get<scenario::PngExpect>(s->expectations[1].what);
  EXPECT_EQ(std::tie(png.x, png.y, png.width, png.height), std::make_tuple(0, 16, 64, 16));
  EXPECT_DOUBLE_EQ(s->expectations[1].when.ms, 2.5);
  EXPECT_EQ(std::get<scenario::StateExpect>(s->expectations[2].what).function, "Error_Handler");
  EXPECT_EQ(s->expectations[2].when.kind, scenario::When::Kind::kEnd);
  const auto& var = std::get<scenario::VarExpect>(s->expectations[4].what);
  // The index in brackets is split off the symbol, so a lookup by name uses the plain variable
  // name.
  EXPECT_EQ(var.symbol, "Gimbrel_Value");
  EXPECT_EQ(var.index, 1u);
  EXPECT_EQ(var.compare, scenario::VarExpect::Compare::kGe);
  EXPECT_DOUBLE_EQ(var.value, -99.5);
}

TEST(ScenarioParse, NamesTheLineOfEachMistake) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"\n\nwobble 3", "line 3: expected 'pass', 'ms', 'glide', 'run', 'fault' or 'expect', got 'wobble'"},
      {"expect pass 0 state running", "line 1: passes are counted from 1"},
      {"expect pass x state running", "line 1: bad pass 'x' (not a whole number)"},
      {"expect ms nan state running", "line 1: bad time 'nan' (not a number)"},
      {"expect pass 2 text 0,16 size 16 \"12", "line 1: a quoted text has no closing '\"'"},
      {"expect pass 2 text 0,16 size 15 \"12\"", "line 1: bad size '15' (8, 12, 16 or 24)"},
      {"expect pass 2 text 0,16 size 16 12", "line 1: expected 'text X,Y size S \"TEXT\"'"},
      {"expect pass 2 text 300,16 size 16 \"1\"", "line 1: bad place '300,16' (0..255)"},
      {"expect pass 2 png a.png region 100,0,64,8",
       "line 1: the region 100,0,64,8 is empty or goes past the 128 x 64 panel"},
      {"expect end state sleeping", "line 1: unknown state 'sleeping'"},
      {"expect end failed-call HAL_Init HAL_OK", "line 1: bad status 'HAL_OK'"},
      {"expect end var x[1 u32 == 1", "line 1: bad variable 'x[1'"},
      {"expect end var x u64 == 1", "line 1: unknown type 'u64'"},
      {"expect end var x u32 ~ 1", "line 1: unknown comparison '~'"},
      {"expect end colour red", "line 1: unknown check 'colour'"},
      {"run passes 0", "line 1: a run has at least 1 pass"},
      {"run passes 5\nrun ms 3", "line 2: the run's length is given twice"},
      {"fault pass 3 crystal-missing", "line 1: the crystal fails from power-on"},
      {"fault pass 3 fail-init osc=error", "line 1: initialisation calls happen before the first pass"},
      {"fault spi-fault 3=maybe", "line 1: bad status 'maybe' (use error, busy or timeout)"},
      {"fault adc-stall 7:0", "line 1: bad ADC channel '7'"},
      {"fault fail-init osc=error\nfault fail-init spi=error", "only one initialisation call can be made to fail"},
      {"pass 0 0 0\npass 5 5000 0", "line 2: bad position '5000'"},
  };
  for (const auto& [text, message] : cases) {
    std::string error;
    // A mistake must yield no scenario at all, not a partly filled one. The message is searched
    // for as a substring, so a case can leave out the line prefix, as the one about two failing
    // initialisation calls does.
    EXPECT_FALSE(parse_scenario(text, &error)) << text;
    EXPECT_NE(error.find(message), std::string::npos) << text << "\n" << error;
  }
}

// The real firmware with the stick held full high: the panel shows the
// headline, axis 1 as a decimal and both magnitudes.
class PanelText : public TalvikTest {
 protected:
  // Powers the board on, holds both axes at full scale, runs the firmware for the given number of
  // passes and returns the panel as it then stands.
  sim::GlassFrame run_passes(std::uint64_t passes) {
    power_on();
    board_.joystick().set(0, 4095);
    board_.joystick().set(1, 4095);
    sim::Budget budget;
    // Channel 9 is converted first in a pass, so its conversion number passes + 1 means that many
    // passes are complete, drawing included. For 30 passes the run stops at the 31st conversion.
    budget.stop_when = [this, passes] { return board_.adc_conversions(9) >= passes + 1; };
    // This limit of 5 s of simulated time ends the run if the firmware stops converting, which
    // would otherwise leave the condition unmet for good.
    budget.until = 5 * sim::kPicosPerSecond;
    board_.run(budget);
    return sim::capture(board_.panel());
  }
};

TEST_F(PanelText, ReadsWhatTheFirmwareDrewInEachFont) {
  const auto frame = run_passes(30);
  // The columns are x, y, font size, number of cells and the text expected. A cell that matches no
  // glyph reads as '?', so a misplaced read gives question marks instead of a wrong character. In
  // the bottom row case 56 + 16 = 72 exceeds the 64 rows.
  const std::vector<std::tuple<int, int, int, std::size_t, std::string>> cases{
      {0, 0, 16, 6, "-12.5 "},  // the point's cell is overlapped by the fraction digit
      {0, 16, 16, 5, "199.9"}, {0, 32, 8, 4, "0099"},
      {0, 40, 8, 5, "0199 "},  {1, 32, 8, 2, "??"},  // one column off: no glyph matches
      {0, 56, 16, 1, "?"},                           // the cell would reach past the bottom row
      {124, 0, 8, 1, "?"},                           // and past the right edge
  };
  for (const auto& [x, y, size, count, text] : cases) {
    EXPECT_EQ(scenario::read_text(frame, x, y, size, count), text) << x << "," << y << " size " << size;
  }
}

TEST_F(PanelText, PanelPicturesReadBackAtEveryScale) {
  const auto frame = run_passes(3);
  test_support::ScratchFolder scratch("panel_png");
  // The reader is given just the path, so it has to work the scale out from the picture itself and
  // reduce it to 128 x 64 again.
  for (const int scale : {1, 3, 4}) {
    const std::string path = (scratch.path() / ("panel" + std::to_string(scale) + ".png")).string();
    ASSERT_TRUE(sim::write_png(frame, path, scale, nullptr));
    std::string error;
    const auto back = scenario::read_panel_png(path, &error);
    ASSERT_TRUE(back) << error;
    for (int y = 0; y < 64; ++y) {
      // The comparison is between lit and dark, not between brightness levels, since the picture
      // need not give back the same level numbers.
      for (int x = 0; x < 128; ++x)
        ASSERT_EQ(back->at(x, y) != 0, frame.at(x, y) != 0) << x << "," << y << " at scale " << scale;
    }
  }
  std::string error;
  // A file that exists but is no picture must come back as an empty result with a message, so
  // callers can report it like any other unreadable picture.
  EXPECT_FALSE(scenario::read_panel_png(SCENARIO_DIR "/wrong_expectation.scenario", &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

// Runs one of the two programs with the same options and returns its exit status and output. The
// log has a fixed name inside the scratch folder, so runs that share a folder also share that
// file.
test_support::CommandResult run(const std::vector<std::string>& arguments, const test_support::ScratchFolder& scratch,
                                bool emulator = false) {
  std::vector<std::string> args = arguments;
  // The emulator takes the firmware image as an argument, and it goes in front so that the options
  // under test follow it unchanged.
  if (emulator) args.insert(args.begin(), {RC_TALVIK_ELF, "-q"});
  return test_support::run_program(emulator ? EMULATOR : TALVIK_SIM, args, scratch.path() / "log.txt");
}

// Both builds: the host's simulated board and, where the image is built, the
// emulated chip.
std::vector<bool> builds() {
  // The host build comes first in the list; the comparison of HAL faults relies on this order when
  // it picks the summaries by index.
  std::vector<bool> out{false};
  if (!std::string(RC_TALVIK_ELF).empty()) out.push_back(true);
  return out;
}

TEST(ScenarioRun, AWrongExpectationFailsWithWhatItFoundAndThePanel) {
  for (const bool emulator : builds()) {
    test_support::ScratchFolder scratch("wrong");
    const auto failures = scratch.path() / "failures";
    const std::string scenario = SCENARIO_DIR "/wrong_expectation.scenario";
    const auto result =
        run({"--scenario", scenario, "--no-panel", "--failure-dir", failures.string()}, scratch, emulator);
    // Status 3 means the scenario ran and an expectation was not met, unlike 2, which a scenario
    // that cannot be used gives.
    EXPECT_EQ(result.status, 3) << result.output;
    // The picture is named after the scenario and the line of the failed expectation, so several
    // failures in one run do not overwrite each other.
    const std::string png = (failures / "wrong_expectation-line6.png").string();
    // The match begins at the slash before the file name, leaving the folder open, and stops after
    // the pass count because the text that follows is not part of the check.
    EXPECT_NE(result.output.find("/wrong_expectation.scenario:6: expect pass 40 text 0,16 size 16 \"188.8\"\n"
                                 "  expected \"188.8\" at 0,16 in size 16\n"
                                 "  found    \"199.9\"\n"
                                 "  at       40 passes done, "),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("  panel    " + png), std::string::npos) << result.output;
    // The other expectation is still judged and counted, so one failure does not hide the result
    // of the rest.
    EXPECT_NE(result.output.find("1 of 2 expectations met"), std::string::npos) << result.output;
    std::string error;
    // The saved picture goes back through the reader and the font matching, which shows that it
    // holds the text reported as found and not a panel from a later moment.
    const auto panel = scenario::read_panel_png(png, &error);
    ASSERT_TRUE(panel) << error;
    EXPECT_EQ(scenario::read_text(*panel, 0, 16, 16, 5), "199.9") << "the PNG shows the moment of the failure";
  }
}

TEST(ScenarioRun, SummaryAndTraceTellTheFailedCall) {
  for (const bool emulator : builds()) {
    test_support::ScratchFolder scratch("summary");
    const auto json_path = scratch.path() / "summary.json";
    const auto trace_path = scratch.path() / "trace.txt";
    // The missing crystal costs 100 ticks of 2 ms, as the clock is not configured yet, so the 300
    // ms duration leaves room for the 200 ms wait. The error stop is the state asked for, so the
    // run counts as a success.
    const auto result = run({"--crystal-missing", "--duration", "300", "--no-panel", "--expect", "error-stop",
                             "--summary-json", json_path.string(), "--trace", trace_path.string()},
                            scratch, emulator);
    EXPECT_EQ(result.status, 0) << result.output;
    // With exceptions turned off, text that is not JSON gives a discarded value instead of a
    // throw, and the assertion below can then print what the file really held.
    const auto summary = nlohmann::json::parse(test_support::read_file(json_path), nullptr, false);
    ASSERT_FALSE(summary.is_discarded()) << test_support::read_file(json_path);
    // The clock set-up fails before the main loop is reached, so no pass is counted.
    EXPECT_EQ(summary["passes"], 0);
    EXPECT_EQ(summary["state"], "error-stop");
    EXPECT_EQ(summary["function"], "Error_Handler");
    EXPECT_EQ(summary["stop_reason"], "error stop");
    EXPECT_EQ(summary["exit_status"], 0);
    EXPECT_EQ(summary["failed_call"]["name"], "HAL_RCC_OscConfig");
    EXPECT_EQ(summary["failed_call"]["status"], "HAL_TIMEOUT");
    EXPECT_EQ(summary["failed_call"]["caller"], "SystemClock_Config");
    // The summary ties the failed call to the option that caused it, which tells an injected
    // failure from one the firmware brought on itself.
    EXPECT_EQ(summary["failed_call"]["injected"], "--crystal-missing");
    // The crystal's start-up time-out is 100 ticks after the call.
    EXPECT_GT(summary["failed_call"]["returned_at_ms"].get<double>() - summary["failed_call"]["at_ms"].get<double>(),
              100.0);
    // The two programs write the same summary apart from their name and the instruction count,
    // which is checked for the emulator alone.
    EXPECT_EQ(summary["program"], emulator ? "emulator" : "talvik-sim");
    if (emulator) {
      EXPECT_GT(summary["instructions"].get<double>(), 0.0);
    }

    const std::string trace = test_support::read_file(trace_path);
    EXPECT_NE(trace.find("HAL_Init("), std::string::npos) << trace;
    EXPECT_LT(trace.find("HAL_Init("), trace.find("HAL_RCC_OscConfig(")) << "calls in the order they were made";
    EXPECT_NE(trace.find(") -> HAL_TIMEOUT from SystemClock_Config\n"), std::string::npos) << trace;
    // The failed oscillator call must lead straight to the error handler, so the next call of the
    // clock set-up may not appear in the trace.
    EXPECT_EQ(trace.find("HAL_RCC_ClockConfig("), std::string::npos)
        << "nothing after the failed call but the error stop";
  }
}

// The HAL-level faults on both builds: the host build answers for the call,
// the emulator acts the fault out on the image. The firmware must end the
// same way, blame the same call, wait the same time-out and show the same
// panel: a failing transfer never reaches it on either.
TEST(ScenarioRun, HalFaultsEndAlikeOnBothBuilds) {
  if (builds().size() < 2) GTEST_SKIP() << "no image built";
  // The first four cases break a start-up call and must end in the error stop within 50 ms. The
  // last four break panel transfers, and there the run is bounded by 4 passes.
  const std::vector<std::vector<std::string>> cases{
      {"--fail-init", "osc=timeout", "--duration", "50", "--expect", "error-stop"},
      {"--fail-init", "clock=busy", "--duration", "50", "--expect", "error-stop"},
      {"--fail-init", "spi=error", "--duration", "50", "--expect", "error-stop"},
      {"--fail-init", "uart:0=timeout", "--duration", "50", "--expect", "error-stop"},
      {"--spi-fault", "30=timeout", "--passes", "4"},      // a command of the panel's set-up
      {"--spi-fault", "2000/3=timeout", "--passes", "4"},  // the first refresh: past the per-pass limit
      {"--spi-fault", "5/7=busy", "--passes", "4"},
      {"--spi-fault", "1+=error", "--passes", "4"},
  };
  for (const auto& fault : cases) {
    std::string what;
    for (const auto& a : fault) what += a + " ";
    SCOPED_TRACE(what);
    test_support::ScratchFolder scratch("hal_faults");
    std::vector<nlohmann::json> summaries;
    std::vector<sim::GlassFrame> panels;
    for (const bool emulator : builds()) {
      // Both builds write into one scratch folder, so the files are named by build to keep the
      // second run from replacing the first one's results.
      const auto json_path = scratch.path() / (emulator ? "emulator.json" : "host.json");
      const auto png_path = scratch.path() / (emulator ? "emulator.png" : "host.png");
      std::vector<std::string> args = fault;
      // Both builds get the same stick position; otherwise they would draw different values and
      // the panels could not be compared.
      args.insert(args.end(), {"--stick", "100%,-50%", "--no-panel", "--summary-json", json_path.string(), "--png",
                               png_path.string()});
      // The exit status is not checked here. It is compared between the builds through the
      // summaries, with the output shown if a summary cannot be read.
      const auto result = run(args, scratch, emulator);
      summaries.push_back(nlohmann::json::parse(test_support::read_file(json_path), nullptr, false));
      ASSERT_FALSE(summaries.back().is_discarded()) << result.output;
      std::string error;
      const auto panel = scenario::read_panel_png(png_path.string(), &error);
      ASSERT_TRUE(panel) << error;
      panels.push_back(*panel);
    }
    const auto& host = summaries[0];
    const auto& emulated = summaries[1];
    for (const char* key : {"exit_status", "state", "function", "stop_reason"})
      EXPECT_EQ(host[key], emulated[key]) << key;
    // The lookups below need an object to index. This also keeps two runs in which the fault did
    // not strike from passing as alike.
    ASSERT_TRUE(host["failed_call"].is_object()) << host.dump();
    for (const char* key : {"name", "status", "injected"}) {
      EXPECT_EQ(host["failed_call"][key], emulated["failed_call"][key]) << key;
    }
    // The panel driver's byte writers are inlined differently by the two
    // compilers; the start-up's callers are the same functions on both.
    if (host["failed_call"]["name"] != "HAL_SPI_Transmit") {
      EXPECT_EQ(host["failed_call"]["caller"], emulated["failed_call"]["caller"]);
    }
    if (host["failed_call"]["name"] == "HAL_SPI_Transmit" && host["failed_call"]["status"] == "HAL_TIMEOUT") {
      // The call's own time-out of 1000 ticks of 1 ms, and the tick it ends on.
      for (const auto& s : summaries) {
        // The duration is measured in simulated time from the call's own entry and return, so the
        // speed of the computer running the test has no effect on it.
        const double took = s["failed_call"]["returned_at_ms"].get<double>() - s["failed_call"]["at_ms"].get<double>();
        EXPECT_GE(took, 1000.0) << s["program"];
        EXPECT_LT(took, 1002.0) << s["program"];
      }
    }
    // Whole frames are compared, so a single differing pixel fails. They can match even with
    // failing transfers, because both builds must lose the same bytes.
    EXPECT_TRUE(panels[0] == panels[1]) << "the panels differ";
  }
}

// The flight board's failing clock set-up on its simulator and on the
// emulated image: the same error stop after the same call.
TEST(ScenarioRun, FlightBoardFailingInitCallEndsAlikeOnBothBuilds) {
  if (std::string(RC_SKELMAR_ELF).empty()) GTEST_SKIP() << "no flight-board image built";
  for (const std::string fault : {"osc=timeout", "clock=busy"}) {
    SCOPED_TRACE(fault);
    test_support::ScratchFolder scratch("flight_fault");
    std::vector<nlohmann::json> summaries;
    // builds() looks for the transmitter's image, so it cannot be used here; the skip above has
    // already made sure that the flight board's image is there.
    for (const bool emulator : {false, true}) {
      const auto json_path = scratch.path() / (emulator ? "emulator.json" : "host.json");
      std::vector<std::string> args{"--fail-init",     fault, "--expect", "error-stop", "--summary-json",
                                    json_path.string()};
      // The image and the quiet flag go in front as in run(), which cannot be called because it is
      // tied to the transmitter's two programs.
      if (emulator) args.insert(args.begin(), {RC_SKELMAR_ELF, "-q"});
      const auto result =
          test_support::run_program(emulator ? EMULATOR : SKELMAR_SIM, args, scratch.path() / "log.txt");
      EXPECT_EQ(result.status, 0) << result.output;
      summaries.push_back(nlohmann::json::parse(test_support::read_file(json_path), nullptr, false));
      ASSERT_FALSE(summaries.back().is_discarded()) << result.output;
    }
    // The host's state is checked against a fixed value before the two are compared, so builds
    // that agree on a wrong state still fail.
    EXPECT_EQ(summaries[0]["state"], "error-stop");
    for (const char* key : {"state", "function"}) EXPECT_EQ(summaries[0][key], summaries[1][key]) << key;
    // The caller is compared as well, since both faults strike calls of the start-up and not the
    // panel driver's byte writers.
    for (const char* key : {"name", "status", "caller", "injected"}) {
      EXPECT_EQ(summaries[0]["failed_call"][key], summaries[1]["failed_call"][key]) << key;
    }
  }
}

// A failure found besides the expectations (the emulator's overflowed
// stack) fails the run, and the summary's exit status says so too.
TEST(ScenarioRun, AFailureBesidesTheExpectationsFailsTheRunAndTheSummary) {
  const auto folder = std::filesystem::temp_directory_path() / "rc_conclude_test";
  std::filesystem::create_directories(folder);
  const std::string json_path = (folder / "summary.json").string();
  scenario::StopReport report;
  // The report says the firmware is running and conclude() is told to expect just that, so this
  // expectation is met in both rounds and the failure text alone decides the status.
  report.state.state = scenario::State::kRunning;
  // An empty failure text must give status 0 and any other text 3, the same status an unmet
  // expectation gives.
  for (const auto& [failure, status] : {std::pair<std::string, int>{"", 0}, {"the firmware overflowed its stack", 3}}) {
    EXPECT_EQ(scenario::conclude(report, 0.0, nullptr, nullptr, {}, "running", json_path, {}, failure), status);
    std::ifstream in(json_path);
    const auto summary = nlohmann::json::parse(in);
    EXPECT_EQ(summary.at("exit_status"), status);
    // The default makes a missing entry equal to an empty one, so the first round passes whether
    // or not the key is written, while the second needs the full text.
    EXPECT_EQ(summary.value("run_failure", ""), failure);
  }
  // The input stream was closed at the end of the loop body, so no file in the folder is still
  // open when it is removed.
  std::filesystem::remove_all(folder);
}

TEST(ScenarioRun, ScenarioErrorsExitTwoWithFileAndLine) {
  test_support::ScratchFolder scratch("bad");
  const auto file = scratch.path() / "bad.scenario";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the program reads it. Its second line asks for font size 7, which is not one of 8, 12,
  // 16 and 24.
  std::ofstream(file) << "pass 0 0 0\nexpect pass 1 text 0,0 size 7 \"x\"\n";
  const auto result = run({"--scenario", file.string()}, scratch);
  // Status 2 keeps a scenario that cannot be read apart from one that ran and failed, so a typing
  // mistake is not taken for a firmware fault.
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find(file.string() + ": line 2: bad size '7'"), std::string::npos) << result.output;
  // A stick position on the command line would compete with the one the scenario sets, so the
  // combination is refused instead of letting one silently win.
  const auto both = run({"--scenario", SCENARIO_DIR "/wrong_expectation.scenario", "--stick", "0,0"}, scratch);
  EXPECT_EQ(both.status, 2) << both.output;
  EXPECT_NE(both.output.find("the scenario moves the stick"), std::string::npos) << both.output;
}

}  // namespace
