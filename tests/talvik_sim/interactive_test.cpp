// talvik-sim's interactive mode driven as a user drives it: the program runs
// on a pseudo-terminal of a given size, the test types keys and reads the
// screen, and afterwards checks that the terminal's settings are what they
// were before, however the program ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/subprocess.hpp"

namespace {

// Waits are for the program to show something, not measurements: long
// enough that only a hung program runs into them.
constexpr auto kPatience = std::chrono::seconds(30);

class PtyProgram {
 public:
  PtyProgram(const std::vector<std::string>& arguments, unsigned short columns, unsigned short rows,
             const std::filesystem::path& folder) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &before_);
    const test_support::Argv argv(TALVIK_SIM, arguments);  // built before the fork: the child only execs
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, STDIN_FILENO);
      dup2(slave_, STDOUT_FILENO);
      dup2(slave_, STDERR_FILENO);
      close(master_);
      if (chdir(folder.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm", 1);
      execv(TALVIK_SIM, argv.get());
      _exit(127);
    }
  }
  ~PtyProgram() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads the screen until `pattern` matches what came after the last full
  // redraw; returns its first group (or the whole match).
  std::optional<std::string> wait_for(const std::string& pattern) {
    const std::regex re(pattern);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      std::smatch match;
      const std::string screen = latest_screen();
      if (std::regex_search(screen, match, re)) return match.size() > 1 ? match[1].str() : match[0].str();
      if (!read_some(100)) break;
    }
    return std::nullopt;
  }

  // Waits for the program to end, reading what it still writes; the wait
  // status, or nothing if it did not end.
  std::optional<int> wait_exit() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      read_some(50);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        while (read_some(50)) {
        }
        return status;
      }
    }
    return std::nullopt;
  }

  // The terminal's line settings now, against those before the program ran.
  bool settings_restored() const {
    termios after{};
    tcgetattr(slave_, &after);
    return after.c_lflag == before_.c_lflag && after.c_iflag == before_.c_iflag && after.c_oflag == before_.c_oflag &&
           std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc) == 0;
  }

 private:
  bool read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return !exited_;
    char buffer[8192];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO once the program has gone and closed its side
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  std::string latest_screen() const {
    const auto home = output_.rfind("\x1b[H");
    return home == std::string::npos ? output_ : output_.substr(home);
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  termios before_{};
  std::string output_;
};

class InteractiveMode : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("talvik_interactive_" + std::to_string(getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

constexpr char kLeaveScreen[] = "\x1b[?25h\x1b[?1049l";
bool has_braille(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\xE2' && (static_cast<unsigned char>(text[i + 1]) & 0xFC) == 0xA0) return true;
  }
  return false;
}

TEST_F(InteractiveMode, PauseStepStickSnapshotAndQuitIn80By24) {
  PtyProgram sim({"--interactive", "--stick", "3000,1000"}, 80, 24, folder_);
  ASSERT_TRUE(sim.started());
  ASSERT_TRUE(sim.wait_for(R"(stick 3000,1000  running  \[real time\])")) << sim.output();

  sim.type(" ");
  const auto paused_at = sim.wait_for(R"(pass (\d+) .*\[paused\])");
  ASSERT_TRUE(paused_at) << sim.output();
  const unsigned long long n = std::stoull(*paused_at);
  sim.type(".");
  ASSERT_TRUE(sim.wait_for("pass " + std::to_string(n + 1) + R"( .*\[paused\])")) << "one step is one pass";

  sim.type("\x1b[C");  // right arrow: axis 0 up by 5 %
  ASSERT_TRUE(sim.wait_for(R"(stick 3205,1000)"));
  sim.type("s");
  char name[64];
  std::snprintf(name, sizeof name, "talvik-pass-%06llu.png", n + 1);
  ASSERT_TRUE(sim.wait_for(std::string("saved ") + name));
  EXPECT_TRUE(std::filesystem::exists(folder_ / name));

  sim.type("q");
  const auto status = sim.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << sim.output();
  EXPECT_NE(sim.output().find(kLeaveScreen), std::string::npos);
  EXPECT_TRUE(sim.settings_restored());
  EXPECT_NE(sim.output().find("passes          " + std::to_string(n + 1)), std::string::npos)
      << "paused after the step";
  EXPECT_TRUE(has_braille(sim.output())) << "an 80 x 24 terminal gets the braille picture";
}

TEST_F(InteractiveMode, SpeedKeysGoFromRealTimeToFastestAndBack) {
  PtyProgram sim({"-i"}, 80, 24, folder_);
  ASSERT_TRUE(sim.started());
  ASSERT_TRUE(sim.wait_for(R"(\[real time\])"));
  sim.type("+");
  ASSERT_TRUE(sim.wait_for(R"(\[10x\])"));
  sim.type("++");
  ASSERT_TRUE(sim.wait_for(R"(\[fastest\])")) << "no speed above the fastest";
  sim.type("---");
  ASSERT_TRUE(sim.wait_for(R"(\[real time\])"));
  sim.type("q");
  ASSERT_TRUE(sim.wait_exit());
}

// However the program ends, the terminal gets its settings back. The crash is
// an abort, the end of an uncaught exception or a failed check; a stray
// pointer's SIGSEGV takes the same handler, but under AddressSanitizer the
// sanitizer's own report takes it first.
TEST_F(InteractiveMode, TerminalRestoredOnEveryWayOut) {
  struct Case {
    const char* how;
    const char* keys;  // typed, or nullptr to send `signal_number`
    int signal_number;
    bool killed;  // the program dies of the signal rather than quitting
  };
  for (const Case& c : {Case{"q", "q", 0, false}, Case{"Ctrl-C", "\x03", 0, false},
                        Case{"SIGTERM", nullptr, SIGTERM, false}, Case{"a crash (abort)", nullptr, SIGABRT, true}}) {
    SCOPED_TRACE(c.how);
    PtyProgram sim({"-i"}, 80, 24, folder_);
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(sim.wait_for(R"(pass \d+)"));
    if (c.keys != nullptr) {
      sim.type(c.keys);
    } else {
      kill(sim.pid(), c.signal_number);
    }
    const auto status = sim.wait_exit();
    ASSERT_TRUE(status);
    if (c.killed) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal_number);
    } else {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    EXPECT_NE(sim.output().find(kLeaveScreen), std::string::npos);
    EXPECT_TRUE(sim.settings_restored());
  }
}

TEST_F(InteractiveMode, ErrorStopShowsInTheStatusLineAndWaitsForQuit) {
  PtyProgram sim({"-i", "--crystal-missing"}, 80, 24, folder_);
  ASSERT_TRUE(sim.started());
  ASSERT_TRUE(sim.wait_for(R"(error stop in Error_Handler  \[stopped\])")) << sim.output();
  sim.type("q");
  ASSERT_TRUE(sim.wait_exit());
  EXPECT_TRUE(sim.settings_restored());
}

TEST_F(InteractiveMode, LargeTerminalGetsTheHalfBlockPicture) {
  PtyProgram sim({"-i", "--stick", "0,4095"}, 140, 40, folder_);
  ASSERT_TRUE(sim.started());
  ASSERT_TRUE(sim.wait_for(R"(pass [1-9]\d*)"));
  sim.type(" ");  // drawn at once, with what the passes so far put on the panel
  ASSERT_TRUE(sim.wait_for(R"(\[paused\])"));
  sim.type("q");
  ASSERT_TRUE(sim.wait_exit());
  EXPECT_FALSE(has_braille(sim.output()));
  const std::string& out = sim.output();
  EXPECT_TRUE(out.find("\u2580") != std::string::npos || out.find("\u2584") != std::string::npos) << "half blocks";
}

TEST(InteractiveModeWithoutTerminal, RefusedWithAReason) {
  FILE* pipe = popen((std::string(TALVIK_SIM) + " --interactive </dev/null 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << output;
  EXPECT_NE(output.find("--interactive needs a terminal"), std::string::npos) << output;
}

}  // namespace
