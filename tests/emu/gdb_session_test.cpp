// Debugging the real images on the emulated chips: the emulator waits with
// --gdb on a free loopback port, and gdb-multiarch in batch mode (or a raw
// socket client, for what gdb never sends) debugs the image through it.
// Needs gdb-multiarch and both images; CMake adds these tests only then.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emu/gdb_packet.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/text_files.hpp"

namespace {

using test_support::CommandResult;
using test_support::ScratchFolder;

const std::string kEmulator = RC_EMULATOR;
const std::string kGdb = RC_GDB;
const std::string kTalvik = RC_TALVIK_ELF;
const std::string kSkelmar = RC_SKELMAR_ELF;

// The emulator started in the background with --gdb 0.
class Emulator {
 public:
  Emulator(const std::filesystem::path& log, std::vector<std::string> arguments) : log_(log) {
    arguments.insert(arguments.end(), {"--gdb", "0", "-q"});
    pid_ = test_support::spawn_logged(kEmulator, arguments, log);
  }
  ~Emulator() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // The port it announces; 0 when it exits (or says nothing for a minute) first.
  int port() {
    const std::regex announced("127\\.0\\.0\\.1:([0-9]+)");
    for (int tries = 0; tries < 6000 && pid_ > 0; ++tries) {
      std::smatch match;
      const std::string text = test_support::read_file(log_);
      if (std::regex_search(text, match, announced)) return std::stoi(match[1]);
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the emulator announced no port:\n" << test_support::read_file(log_);
    return 0;
  }
  // Waits for the emulator to end; its exit status and output.
  CommandResult wait() {
    if (pid_ > 0) {
      while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    return {WIFEXITED(status_) ? WEXITSTATUS(status_) : -1, test_support::read_file(log_)};
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int status_ = 0;
};

// gdb-multiarch in batch mode, connected to `port`, running `commands`.
CommandResult gdb(const std::string& elf, int port, const std::vector<std::string>& commands,
                  const std::filesystem::path& log) {
  std::vector<std::string> arguments{"-nx", "-batch", "-ex", "target remote 127.0.0.1:" + std::to_string(port)};
  for (const auto& c : commands) arguments.insert(arguments.end(), {"-ex", c});
  arguments.push_back(elf);
  return test_support::run_program(kGdb, arguments, log);
}

class GdbSession : public testing::Test {
 protected:
  ScratchFolder scratch_{"gdb_session"};
  std::filesystem::path file(const std::string& name) const { return scratch_.path() / name; }
};

TEST_F(GdbSession, MissingCrystalStopsInErrorHandlerWithItsCallers) {
  Emulator emulator(file("emulator.log"), {kTalvik, "--crystal-missing", "-n", "1", "--no-panel"});
  const auto session = gdb(kTalvik, emulator.port(), {"break Error_Handler", "continue", "bt"}, file("gdb.log"));
  EXPECT_NE(session.output.find("Breakpoint 1, Error_Handler ()"), std::string::npos) << session.output;
  EXPECT_TRUE(std::regex_search(session.output, std::regex("#1 .* in SystemClock_Config \\(\\)"))) << session.output;
  EXPECT_TRUE(std::regex_search(session.output, std::regex("#2 .* in main \\(\\)"))) << session.output;
  // gdb lets go at the end of its batch; the run goes on to its end by itself
  // (its exit status says whether an error stop was what the run expected).
  const auto run = emulator.wait();
  EXPECT_NE(run.status, -1) << run.output;
  EXPECT_NE(run.output.find("passes          0"), std::string::npos) << run.output;
}

TEST_F(GdbSession, VariablesAtTheEndOfTheScenarioAndMonitorCommands) {
  // Full deflection: axis 0 at +100 % reads 99.95 after scaling, axis 1 at -100 % reads -200.
  Emulator emulator(file("emulator.log"), {kTalvik, "-n", "5", "-s", "100%,-100%"});
  const auto session =
      gdb(kTalvik, emulator.port(), {"continue", "print Gimbrel_Value", "monitor cycles", "continue"}, file("gdb.log"));
  EXPECT_NE(session.output.find("the scenario ended after 5 passes"), std::string::npos) << session.output;
  EXPECT_NE(session.output.find("$1 = {99.9511719, -200}"), std::string::npos) << session.output;
  EXPECT_TRUE(std::regex_search(session.output, std::regex("core cycles +[1-9][0-9]* since reset"))) << session.output;
  EXPECT_NE(session.output.find("passes          5 done of 5"), std::string::npos) << session.output;
  EXPECT_NE(session.output.find("exited normally"), std::string::npos) << session.output;
  const auto run = emulator.wait();
  EXPECT_EQ(run.status, 0) << run.output;
  // The panel shows the integer parts: 0099 and 0200 (the sign is drawn apart).
  EXPECT_NE(run.output.find("passes          5"), std::string::npos) << run.output;
}

TEST_F(GdbSession, WatchpointOnTheFrameBufferStopsInTheDrawingCode) {
  Emulator emulator(file("emulator.log"), {kTalvik, "-n", "2", "--no-panel"});
  const auto session = gdb(kTalvik, emulator.port(), {"watch ABS_OLED_GRAM[10][3]", "continue", "bt"}, file("gdb.log"));
  EXPECT_NE(session.output.find("Hardware watchpoint 1: ABS_OLED_GRAM[10][3]"), std::string::npos) << session.output;
  EXPECT_NE(session.output.find("New value = "), std::string::npos) << session.output;
  // The store that changed the byte is in the panel driver's drawing, called from main.
  EXPECT_TRUE(std::regex_search(session.output, std::regex("#0 .* at .*Lumbrix\\.cpp:[0-9]+"))) << session.output;
  EXPECT_TRUE(std::regex_search(session.output, std::regex("#[0-9]+ .* in main \\(\\)"))) << session.output;
  EXPECT_EQ(emulator.wait().status, 0);
}

TEST_F(GdbSession, DebuggedRunRecordsTheSameWiresAsAnUndebuggedOne) {
  const std::vector<std::string> scenario{kTalvik, "-n", "4", "-s", "30%,-60%", "--no-panel", "-q"};
  auto plain_arguments = scenario;
  plain_arguments.insert(plain_arguments.end(), {"--wire-text", file("plain.txt").string()});
  const auto plain = test_support::run_program(kEmulator, plain_arguments, file("plain.log"));
  ASSERT_EQ(plain.status, 0) << plain.output;

  auto debugged_arguments = scenario;
  debugged_arguments.insert(debugged_arguments.end(), {"--wire-text", file("debugged.txt").string()});
  Emulator emulator(file("emulator.log"), debugged_arguments);
  // Stops of every kind, mid-block ones included, with time standing still at each.
  const auto session = gdb(kTalvik, emulator.port(),
                           {"break Gimbrel_GetValue", "continue", "stepi", "stepi", "next", "watch ABS_OLED_GRAM[5][1]",
                            "continue", "continue", "delete", "break ABS_OLED_Refresh", "continue", "next", "stepi 200",
                            "print Gimbrel_Value", "delete", "continue"},
                           file("gdb.log"));
  EXPECT_NE(session.output.find("Breakpoint 3, ABS_OLED_Refresh ()"), std::string::npos) << session.output;
  EXPECT_NE(session.output.find("the scenario ended after 4 passes"), std::string::npos) << session.output;
  const auto run = emulator.wait();
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string plain_wires = test_support::read_file(file("plain.txt"));
  EXPECT_FALSE(plain_wires.empty());
  EXPECT_TRUE(plain_wires == test_support::read_file(file("debugged.txt"))) << "the wire records differ";
  // The core's own figures too: cycles and instructions.
  const auto core_line = [](const std::string& text) {
    std::smatch m;
    return std::regex_search(text, m, std::regex("(core|instructions) +[0-9][^\n]*")) ? m.str() : std::string("(none)");
  };
  EXPECT_EQ(core_line(run.output), core_line(plain.output));
}

TEST_F(GdbSession, JumpToNowhereStopsAtTheHardFault) {
  // A changed PC restarts the engine there; the fetch fault escalates to HardFault and the stop says so.
  Emulator emulator(file("emulator.log"), {kTalvik, "-n", "2", "--no-panel"});
  const auto session =
      gdb(kTalvik, emulator.port(),
          {"break Gimbrel_GetValue", "continue", "set var $pc = 0x30000000", "continue", "bt 2"}, file("gdb.log"));
  EXPECT_NE(session.output.find("CPU fault: instruction fetch from unmapped address 0x30000000"), std::string::npos)
      << session.output;
  EXPECT_NE(session.output.find("taken as HardFault"), std::string::npos) << session.output;
  EXPECT_NE(session.output.find("SIGSEGV"), std::string::npos) << session.output;
  EXPECT_TRUE(std::regex_search(session.output, std::regex("#0 .*HardFault_Handler \\(\\)"))) << session.output;
  const auto run = emulator.wait();
  EXPECT_NE(run.output.find("-> HardFault"), std::string::npos) << run.output;
}

// Lines of `text` that start with `tag`, in order.
std::vector<std::string> tagged(const std::string& text, const std::string& tag) {
  std::vector<std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(tag)) out.push_back(line);
  return out;
}

TEST_F(GdbSession, StepiStopsInHandlersAndBackWhereTheCoreWasInterrupted) {
  // SysTick every 11 cycles: the next wrap falls a few instructions on, and
  // while the handler runs the next one is pending already, so its return
  // tail-chains. Then SysTick slow again, and out to the interrupted code.
  const std::string script = R"(break ABS_OLED_Refresh
continue
delete
set *(unsigned *)0xE000E014 = 10
set *(unsigned *)0xE000E018 = 0
set $n = 0
while $pc != (unsigned)&SysTick_Handler && $n < 100
  stepi
  set $n = $n + 1
end
printf "ENTERED %d %d\n", $pc == (unsigned)&SysTick_Handler, $xpsr & 0x1ff
set $ret = *(unsigned *)($sp + 24)
stepi
set $n = 1
while $pc != (unsigned)&SysTick_Handler && $pc != $ret && $n < 50
  stepi
  set $n = $n + 1
end
printf "CHAINED %d %d\n", $pc == (unsigned)&SysTick_Handler, $xpsr & 0x1ff
set *(unsigned *)0xE000E014 = 71999
set *(unsigned *)0xE000E018 = 0
set *(unsigned *)0xE000ED04 = 0x02000000
set $n = 0
while $pc != $ret && $n < 50
  stepi
  set $n = $n + 1
end
printf "RETURNED %d %d\n", $pc == $ret, $xpsr & 0x1ff
break HAL_IncTick
continue
delete
next
printf "NEXT %d\n", $xpsr & 0x1ff
)";
  std::ofstream(file("steps.gdb")) << script;
  Emulator emulator(file("emulator.log"), {kTalvik, "-n", "3", "--no-panel"});
  const auto session = gdb(kTalvik, emulator.port(), {"source " + file("steps.gdb").string()}, file("gdb.log"));
  // Stopped at the handler's first instruction, in SysTick (15); over its
  // EXC_RETURN branch at the tail-chained handler's first; then at the
  // interrupted instruction in thread mode; `next` out of a handler stops in
  // the interrupted code.
  EXPECT_EQ(tagged(session.output, "ENTERED"), std::vector<std::string>{"ENTERED 1 15"}) << session.output;
  EXPECT_EQ(tagged(session.output, "CHAINED"), std::vector<std::string>{"CHAINED 1 15"}) << session.output;
  EXPECT_EQ(tagged(session.output, "RETURNED"), std::vector<std::string>{"RETURNED 1 0"}) << session.output;
  EXPECT_EQ(tagged(session.output, "NEXT"), std::vector<std::string>{"NEXT 0"}) << session.output;
  EXPECT_EQ(session.output.find("the scenario ended"), std::string::npos) << "no step ran on" << session.output;
  EXPECT_EQ(emulator.wait().status, 0);
}

TEST_F(GdbSession, ResetRunCountsTheSameCyclesAsAFreshOne) {
  // Plain, and with the SPI transfers failing from the 100th on: they count
  // from power-on again after the reset, so the same bytes fail.
  for (const std::vector<std::string>& faults : {std::vector<std::string>{}, {"--spi-fault", "100+=error"}}) {
    std::vector<std::string> args{kTalvik, "-n", "6", "--no-panel"};
    args.insert(args.end(), faults.begin(), faults.end());
    Emulator emulator(file("emulator.log"), args);
    const auto session = gdb(kTalvik, emulator.port(),
                             {"break ABS_OLED_Refresh", "continue", "monitor cycles", "continue", "continue",
                              "monitor reset", "maintenance flush register-cache", "continue", "monitor cycles"},
                             file("gdb.log"));
    const std::regex counts("core cycles +([0-9]+) since reset\ninstructions +([0-9]+)");
    std::vector<std::string> seen;
    for (std::sregex_iterator m(session.output.begin(), session.output.end(), counts), end; m != end; ++m)
      seen.push_back(m->str());
    ASSERT_EQ(seen.size(), 2u) << session.output;
    EXPECT_EQ(seen[1], seen[0]) << "the first refresh after the reset, as after power-on";
    EXPECT_EQ(emulator.wait().status, 0);
  }
}

// A client speaking the protocol by hand.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      ADD_FAILURE() << "cannot connect to port " << port;
  }
  ~RawClient() { close_now(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send_bytes(const std::string& bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void send_packet(const std::string& payload) { send_bytes(emu::gdb::frame_packet(payload)); }
  // The next frame from the server ("+", "-" or a packet's payload); "(nothing)" after a minute of silence.
  std::string next() {
    for (;;) {
      if (!frames_.empty()) {
        const auto f = frames_.front();
        frames_.erase(frames_.begin());
        if (f.kind == emu::gdb::Frame::Kind::kAck) return "+";
        if (f.kind == emu::gdb::Frame::Kind::kNak) return "-";
        return f.payload;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 60'000) <= 0) return "(nothing)";
      char buffer[65536];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return "(closed)";
      decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), frames_);
    }
  }
  // A packet and its reply, in acknowledged mode.
  std::string ask(const std::string& payload) {
    send_packet(payload);
    const std::string ack = next();
    if (ack != "+") return "(no ack: " + ack + ")";
    return next();
  }
  void close_now() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  emu::gdb::Decoder decoder_;
  std::vector<emu::gdb::Frame> frames_;
};

TEST_F(GdbSession, HostileClientIsAnsweredAndTheRunGoesOn) {
  // Long enough that the Ctrl-C below arrives while the core runs.
  Emulator emulator(file("emulator.log"), {kTalvik, "-n", "2000", "--no-panel"});
  RawClient client(emulator.port());
  client.send_bytes("$g#00");  // bad checksum
  EXPECT_EQ(client.next(), "-");
  client.send_bytes("$" + std::string(100'000, 'm') + "#00");  // far longer than any packet
  EXPECT_EQ(client.next(), "-");
  client.send_bytes("noise\x01\xff");
  const struct {
    const char* packet;
    std::string reply;
  } cases[] = {
      {"qNoSuchThing", ""},      // unknown: the empty reply
      {"m30000000,4", "E01"},    // nothing there
      {"M8000000,1:00", "E01"},  // flash is read-only
      {"Z2,8000000,4", "E01"},   // watchpoints are for SRAM
      {"Z2,20004ffe,4", "E01"},  // running off the end of SRAM
      {"mzz,4", "E01"},          // malformed
      {"vCont;r0,1", "E01"},     // range stepping is not offered
      {"P99=00000000", "E01"},   // no such register
      {"G00", "E01"},            // too few register bytes
      {"qXfer:features:read:other.xml:0,100", "E00"},
      {"m20004ffe,4", "0000"},  // the two bytes SRAM still has
      {"?", "S05"},
  };
  for (const auto& c : cases) EXPECT_EQ(client.ask(c.packet), c.reply) << c.packet;
  // A huge length is cut to what fits one reply.
  const std::string big = client.ask("m0,ffffffff");
  EXPECT_EQ(big.size(), 2u * emu::gdb::kMaxMemoryRead);

  // Ctrl-C while running stops the core with SIGINT.
  EXPECT_EQ(client.ask("QStartNoAckMode"), "OK");
  client.send_packet("c");
  client.send_bytes("\x03");
  std::string stop = client.next();
  while (stop.starts_with("O")) stop = client.next();  // console text the stop may bring first
  EXPECT_EQ(stop.substr(0, 3), "T02");
  // A dropped connection lets the run go on to its end.
  client.send_packet("c");
  client.close_now();
  const auto run = emulator.wait();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("passes          2000"), std::string::npos) << run.output;
  // Whether the server notices the closed socket before the last pass ends
  // depends on how the host schedules the two processes: not checked.
}

TEST_F(GdbSession, FlightBoardTickFpuAccessAndReset) {
  Emulator emulator(file("emulator.log"), {kSkelmar, "--board", "skelmar", "-t", "10"});
  const auto session =
      gdb(kSkelmar, emulator.port(),
          {"break SysTick_Handler", "continue", "continue", "print uwTick", "print/x *(unsigned int *)0xE000ED88",
           "monitor reset", "maintenance flush register-cache", "continue", "print uwTick", "info registers xpsr"},
          file("gdb.log"));
  EXPECT_NE(session.output.find("Breakpoint 1, SysTick_Handler ()"), std::string::npos) << session.output;
  // The second tick: the first has been counted.
  EXPECT_NE(session.output.find("$1 = 1"), std::string::npos) << session.output;
  // CPACR: CP10 and CP11 full access, the FPU enabled.
  EXPECT_NE(session.output.find("$2 = 0xf00000"), std::string::npos) << session.output;
  // After the reset the first tick again, in the SysTick handler (exception 15).
  EXPECT_NE(session.output.find("$3 = 0"), std::string::npos) << session.output;
  EXPECT_TRUE(std::regex_search(session.output, std::regex("xpsr +0x[0-9a-f]*0f "))) << session.output;
  const auto run = emulator.wait();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("CPU fault"), std::string::npos) << run.output;
}

}  // namespace
