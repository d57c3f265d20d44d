// The C interface: commands in, a frame, wire events and texts out; bad
// input gives a status and a message, never an exception.
#include "session/c_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Held by unique_ptr, this closes the session when a test returns, early ASSERT exits included.
// The next test depends on that, because rc_session_open gives null while another session is open.
struct Closer {
  void operator()(rc_session* s) const { rc_session_close(s); }
};
using Session = std::unique_ptr<rc_session, Closer>;

TEST(SessionCApi, RunsPassesAndHandsOutTheFrameAndWireEvents) {
  Session s(rc_session_open());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(rc_session_open(), nullptr) << "the firmware exists once in the program";
  EXPECT_STREQ(rc_session_state(s.get()), "off");
  // With the board off no pass can complete, so the count is 0. The return value is the number of
  // passes done, not a status code.
  EXPECT_EQ(rc_session_run_passes(s.get(), 1), 0u);
  EXPECT_EQ(rc_session_power_on(s.get()), RC_SESSION_OK);
  EXPECT_EQ(rc_session_set_stick(s.get(), 4095, 0), RC_SESSION_OK);
  EXPECT_EQ(rc_session_run_passes(s.get(), 5), 5u);
  EXPECT_EQ(rc_session_passes(s.get()), 5u);
  EXPECT_GT(rc_session_now_ms(s.get()), 0.0);
  EXPECT_STREQ(rc_session_state(s.get()), "running");
  EXPECT_STREQ(rc_session_report(s.get()), "running the main loop");

  const uint8_t* frame = rc_session_frame(s.get());
  ASSERT_NE(frame, nullptr);
  // The frame is one byte per pixel, width times height in all, and a single lit pixel is enough
  // to pass.
  EXPECT_TRUE(std::any_of(frame, frame + RC_PANEL_WIDTH * RC_PANEL_HEIGHT, [](uint8_t p) { return p != 0; }));

  std::vector<rc_wire_event> events(4096);
  std::size_t bytes = 0;
  // Each call moves out at most one buffer of events, and 0 ends the loop. More than 5120 byte
  // events are expected against 4096 slots, so at least two calls are needed. Only the first n
  // entries belong to the current batch; those after them can be left from the one before, so the
  // count stops at n.
  for (std::size_t n; (n = rc_session_take_wire_events(s.get(), events.data(), events.size())) != 0;)
    bytes += static_cast<std::size_t>(std::count_if(events.begin(), events.begin() + static_cast<long>(n),
                                                    [](const rc_wire_event& e) { return e.is_byte != 0; }));
  EXPECT_GT(bytes, 5u * 1024u) << "each pass refreshes the whole panel";
  EXPECT_EQ(rc_session_take_wire_events(s.get(), events.data(), events.size()), 0u) << "taken events are gone";
}

TEST(SessionCApi, BadInputGetsAStatusAndAMessage) {
  Session s(rc_session_open());
  ASSERT_NE(s, nullptr);
  struct Case {
    const char* fault;
    const char* value;
    const char* message;
  };
  // Each bad argument is named in its message, and a null fault name gets a status like any other
  // bad input. The text is matched as a substring, so wording around it may change.
  for (const Case& c : {Case{"smoke", "", "unknown fault 'smoke'"}, Case{"adc-stall", "7:0", "bad ADC channel '7'"},
                        Case{"spi-fault", "x=error", "bad transfer pattern 'x'"}, Case{nullptr, "", "no fault"}}) {
    EXPECT_EQ(rc_session_set_fault(s.get(), c.fault, c.value), RC_SESSION_BAD_INPUT);
    EXPECT_NE(std::string(rc_session_error(s.get())).find(c.message), std::string::npos) << rc_session_error(s.get());
  }
  // Refused differs from bad input: the call is turned down because of the session's state, here a
  // board that was never powered on.
  EXPECT_EQ(rc_session_inject(s.get(), "spi-stall", "0"), RC_SESSION_REFUSED) << "the board is off";
  // Stick readings end at 4095, so 5000 is out of range.
  EXPECT_EQ(rc_session_set_stick(s.get(), 5000, 0), RC_SESSION_BAD_INPUT);
  EXPECT_EQ(rc_session_set_script(s.get(), "pass 0 1 2 3"), RC_SESSION_BAD_INPUT);
  EXPECT_EQ(rc_session_run_for(s.get(), 1.0), RC_SESSION_REFUSED);
  EXPECT_EQ(rc_session_power_on(nullptr), RC_SESSION_BAD_INPUT);
}

TEST(SessionCApi, AMissingCrystalEndsInTheErrorStopItsReportNames) {
  Session s(rc_session_open());
  ASSERT_NE(s, nullptr);
  // This fault takes no value, so null is accepted here. It must be set before power-on, since it
  // acts from there.
  ASSERT_EQ(rc_session_set_fault(s.get(), "crystal-missing", nullptr), RC_SESSION_OK);
  ASSERT_EQ(rc_session_power_on(s.get()), RC_SESSION_OK);
  // The firmware stops before its first pass ends, so the count stays 0 although the board is on.
  EXPECT_EQ(rc_session_run_passes(s.get(), 1), 0u);
  EXPECT_STREQ(rc_session_state(s.get()), "error-stop");
  const std::string report = rc_session_report(s.get());
  EXPECT_NE(report.find("HAL_RCC_OscConfig returned HAL_TIMEOUT (injected: --crystal-missing)"), std::string::npos)
      << report;

  // Faults set while the board is on act from the next power-on; cleared, none does.
  ASSERT_EQ(rc_session_clear_faults(s.get()), RC_SESSION_OK);
  // Powering on again restarts the firmware out of its error stop, with no power-off in between.
  ASSERT_EQ(rc_session_power_on(s.get()), RC_SESSION_OK);
  EXPECT_EQ(rc_session_run_passes(s.get(), 2), 2u);
  EXPECT_STREQ(rc_session_report(s.get()), "running the main loop");
}

TEST(SessionCApi, ReadoutsSummaryAndWireFilesAreTheCommandLinesOwn) {
  Session s(rc_session_open());
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(rc_session_board(s.get()), "transmitter");
  const std::string folder = ::testing::TempDir();
  const std::string text_path = folder + "/c_api_wire.txt", vcd_path = folder + "/c_api_wire.vcd";
  // Recording has to be set up before power-on. The last argument limits it to 3 passes.
  ASSERT_EQ(rc_session_record(s.get(), text_path.c_str(), vcd_path.c_str(), 3), RC_SESSION_OK);
  ASSERT_EQ(rc_session_set_stick(s.get(), 4095, 0), RC_SESSION_OK);
  ASSERT_EQ(rc_session_power_on(s.get()), RC_SESSION_OK);
  EXPECT_EQ(rc_session_record(s.get(), "", "", 0), RC_SESSION_REFUSED) << "the board is on";
  // 25 passes outlast both the 3-pass record and the 20-reading average.
  ASSERT_EQ(rc_session_run_passes(s.get(), 25), 25u);

  // Full deflection of axis 0, none of axis 1, after the 20-reading average has settled.
  const std::string readouts = rc_session_readouts(s.get());
  // The two axes have different scales. 99.9511719 is 4095 * 200 / 4096 - 100, one step short of
  // 100, while a reading of 0 on the other axis gives -200.
  EXPECT_NE(readouts.find(R"("passes":25,"state":"running","raw":[4095,0],"average":[4095,0],)"
                          R"("value":[99.9511719,-200]})"),
            std::string::npos)
      << readouts;
  const std::string summary = rc_session_summary(s.get());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(summary.rfind("passes          25\nsimulated time  ", 0), 0u) << summary;
  EXPECT_NE(summary.find("\nfirmware        running the main loop\n"), std::string::npos) << summary;

  // The record stopped after its 3 passes and holds the bytes of those alone.
  std::ifstream text(text_path);
  std::string line, last;
  int lines = 0;
  while (std::getline(text, line)) {
    ++lines;
    last = line;
  }
  // Three passes send over 3 * 1024 = 3072 bytes at a line each. The upper bound of 10240 lies far
  // below the 25600 that an unlimited record would exceed.
  EXPECT_GT(lines, 3 * 1024);
  EXPECT_LT(lines, 10 * 1024) << "25 passes send over 25 * 1024 bytes";
  EXPECT_EQ(last.find(" spi 0x"), last.find(' ')) << last;
  std::ifstream vcd(vcd_path);
  EXPECT_TRUE(std::getline(vcd, line) && line.rfind("$date", 0) == 0) << line;
}

TEST(SessionCApi, ScenariosRunFromTextWithHandedOverPicturesAndSayWhatFailed) {
  Session s(rc_session_open());
  ASSERT_NE(s, nullptr);
  // A scenario that cannot be parsed gives null and an error naming the line. One that runs but
  // misses an expectation still gives an outcome, with passed false.
  EXPECT_EQ(rc_session_run_scenario(s.get(), "run passes x", "bad"), nullptr);
  EXPECT_NE(std::string(rc_session_error(s.get())).find("line 1:"), std::string::npos) << rc_session_error(s.get());

  // A dark picture at scale 2, handed over as grey levels.
  const std::vector<uint8_t> dark(256 * 128, 10);
  ASSERT_EQ(rc_session_add_picture(s.get(), "dark.png", dark.data(), 256, 128), RC_SESSION_OK);
  // A picture must fit the panel's 128 x 64 shape at a whole scale: 256 x 128 is twice that, 100 x
  // 50 is not.
  EXPECT_EQ(rc_session_add_picture(s.get(), "odd.png", dark.data(), 100, 50), RC_SESSION_BAD_INPUT);

  // The picture expectation holds, because the panel stays dark without the crystal, and the state
  // expectation fails. One failure is enough to make the whole outcome false.
  const char* outcome = rc_session_run_scenario(s.get(),
                                                "fault crystal-missing\n"
                                                "run ms 300\n"
                                                "expect end png dark.png\n"
                                                "expect end state running\n",
                                                "crystal");
  ASSERT_NE(outcome, nullptr) << rc_session_error(s.get());
  const std::string json = outcome;
  EXPECT_NE(json.find(R"("passed":false)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("expected":"running","found":"error-stop in Error_Handler")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("found":"the same pixels")"), std::string::npos) << json;
  // The report names where the fault came from: here the scenario line, where a fault set by call
  // shows as --crystal-missing.
  EXPECT_NE(json.find("(injected: fault crystal-missing (scenario line 1))"), std::string::npos) << json;
  EXPECT_STREQ(rc_session_state(s.get()), "error-stop") << "the session stands where the scenario left it";
  EXPECT_EQ(json, rc_session_outcome(s.get()));

  // The picture served that run alone.
  ASSERT_NE(rc_session_run_scenario(s.get(), "run passes 1\nexpect end png dark.png\n", "again"), nullptr);
  EXPECT_NE(std::string(rc_session_outcome(s.get())).find(R"("passed":false)"), std::string::npos)
      << rc_session_outcome(s.get());
}

}  // namespace
