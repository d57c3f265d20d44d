// The interactive mode's terminal handling, drawing and key loop. Terminal
// state lives in file-scope variables because the signal handlers that put
// the terminal back can reach nothing else; they use only async-signal-safe
// calls (tcsetattr, write, signal, raise).
#include "tools/talvik_sim/interactive.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/core/enum_names.hpp"
#include "sim/render/braille.hpp"
#include "sim/render/glass.hpp"

namespace talvik_sim {
namespace {

// Alternate screen and hidden cursor while the mode runs; the reverse on the way out.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr char kLeaveScreen[] = "\x1b[?25h\x1b[?1049l";

termios g_saved{};
volatile std::sig_atomic_t g_raw = 0;     // the terminal is in our mode and must be put back
volatile std::sig_atomic_t g_quit = 0;    // SIGINT, SIGTERM or SIGHUP arrived
volatile std::sig_atomic_t g_redraw = 0;  // the window changed size or the program came back from Ctrl-Z

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

void write_all(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

void restore_terminal() {
  if (g_raw == 0) return;
  g_raw = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
  write_all(kLeaveScreen, sizeof kLeaveScreen - 1);
}

bool enter_raw_mode() {
  termios raw = g_saved;
  // No line editing and no echo; ISIG stays on, so Ctrl-C still raises
  // SIGINT and Ctrl-Z still stops the program.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  g_raw = 1;
  write_all(kEnterScreen, sizeof kEnterScreen - 1);
  return true;
}

void on_crash(int signal_number) {
  restore_terminal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void on_quit(int) { g_quit = 1; }

void on_resize(int) { g_redraw = 1; }

void on_stop(int) {
  const bool was_raw = g_raw != 0;
  restore_terminal();
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
  // Running again after SIGCONT.
  std::signal(SIGTSTP, on_stop);
  if (was_raw) enter_raw_mode();
  g_redraw = 1;
}

void install_handlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_crash;
  for (const int s : kCrashSignals) sigaction(s, &action, nullptr);
  action.sa_handler = on_quit;
  for (const int s : kQuitSignals) sigaction(s, &action, nullptr);
  action.sa_handler = on_resize;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = on_stop;
  sigaction(SIGTSTP, &action, nullptr);
}

void remove_handlers() {
  for (const int s : kCrashSignals) std::signal(s, SIG_DFL);
  for (const int s : kQuitSignals) std::signal(s, SIG_DFL);
  std::signal(SIGWINCH, SIG_DFL);
  std::signal(SIGTSTP, SIG_DFL);
}

// The terminal's size; 80 x 24 when it cannot say.
std::pair<int, int> terminal_size() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {80, 24};
  return {size.ws_col, size.ws_row};
}

// The half-block picture needs the panel's 128 x 32 characters, its border
// and the three lines below it.
constexpr int kStatusLines = 3;
bool large_picture_fits(int columns, int rows) {
  return columns >= sim::GlassFrame::kWidth + 2 && rows >= sim::GlassFrame::kHeight / 2 + 2 + kStatusLines;
}

// The picture inside a border of '+', '-' and '|'; every line ends by
// clearing the rest of the terminal line, so a shrinking line leaves nothing behind.
std::string bordered(const std::string& picture, int width) {
  const std::string edge = "+" + std::string(static_cast<std::size_t>(width), '-') + "+\x1b[K\n";
  std::string out = edge;
  std::size_t start = 0;
  while (start < picture.size()) {
    const std::size_t end = picture.find('\n', start);
    out += "|" + picture.substr(start, end - start) + "|\x1b[K\n";
    start = end == std::string::npos ? picture.size() : end + 1;
  }
  return out + edge;
}

constexpr int kStickStep = 205;  // one arrow press: 5 % of the stick's travel

using Clock = std::chrono::steady_clock;

}  // namespace

const char* to_string(Speed speed) {
  static constexpr auto kNames = sim::enum_names<Speed::kFastest>("real time", "10x", "fastest");
  return kNames(speed);
}

std::string short_state(const session::FirmwareState& state, bool looping) {
  if (looping) return "running";
  const std::string where = state.function.empty() ? std::string("an endless loop") : state.function;
  if (state.state == session::State::kErrorStop) return "error stop in " + where;
  if (state.state == session::State::kStuck) return "stuck in " + where;
  return "stopped looping";
}

KeyDecoder::Event KeyDecoder::feed(char byte) {
  if (escape_ == 1) {
    escape_ = (byte == '[' || byte == 'O') ? 2 : 0;
    return {};
  }
  if (escape_ == 2) {
    escape_ = 0;
    switch (byte) {
      case 'A':
        return {Key::kUp, 0};
      case 'B':
        return {Key::kDown, 0};
      case 'C':
        return {Key::kRight, 0};
      case 'D':
        return {Key::kLeft, 0};
      default:
        return {};
    }
  }
  if (byte == '\x1b') {
    escape_ = 1;
    return {};
  }
  return {Key::kChar, byte};
}

bool run_interactive(session::HostTransmitter& session, const std::function<bool()>& run_pass,
                     const InteractiveSettings& settings, std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) {
    if (error != nullptr) *error = "--interactive needs a terminal on standard input and output";
    return false;
  }
  g_quit = 0;
  g_redraw = 0;
  install_handlers();
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(restore_terminal) == 0;
  if (!enter_raw_mode()) {
    remove_handlers();
    if (error != nullptr) *error = std::string("cannot set up the terminal: ") + std::strerror(errno);
    return false;
  }

  std::array<int, 2> position{settings.start[0], settings.start[1]};
  Speed speed = Speed::kRealTime;
  bool paused = false;
  bool looping = true;
  bool step = false;
  bool quit = false;
  std::string message;
  KeyDecoder keys;

  // Pacing: simulated time since `sim_anchor` against wall time since `wall_anchor`.
  auto wall_anchor = Clock::now();
  sim::SimTime sim_anchor = session.now();
  const auto reset_pacing = [&] {
    wall_anchor = Clock::now();
    sim_anchor = session.now();
  };
  auto last_draw = Clock::now() - std::chrono::seconds(1);
  std::pair<int, int> drawn_size{0, 0};

  const auto draw = [&] {
    const auto size = terminal_size();
    std::string screen = size != drawn_size ? "\x1b[2J\x1b[H" : "\x1b[H";
    drawn_size = size;
    const auto frame = session.frame();
    if (large_picture_fits(size.first, size.second)) {
      screen += bordered(sim::render_text(frame), sim::GlassFrame::kWidth);
    } else {
      screen += bordered(sim::render_braille(frame), sim::kBrailleColumns);
    }
    char status[160];
    const char* pace = !looping ? "stopped" : paused ? "paused" : to_string(speed);
    std::snprintf(status, sizeof status, "pass %llu  %.3f ms  stick %d,%d  %s  [%s]",
                  static_cast<unsigned long long>(session.passes()), sim::to_millis(session.now()), position[0],
                  position[1], short_state(session.state(), looping).c_str(), pace);
    screen += status;
    screen += "\x1b[K\narrows stick  c centre  space pause  . step  +/- speed  s PNG  q quit\x1b[K\n";
    screen += message;
    screen += "\x1b[K";
    write_all(screen.data(), screen.size());
    last_draw = Clock::now();
  };

  const auto handle = [&](const KeyDecoder::Event& event) {
    switch (event.key) {
      case KeyDecoder::Key::kUp:
        position[1] += kStickStep;
        break;  // up: axis 1 forward
      case KeyDecoder::Key::kDown:
        position[1] -= kStickStep;
        break;
      case KeyDecoder::Key::kRight:
        position[0] += kStickStep;
        break;
      case KeyDecoder::Key::kLeft:
        position[0] -= kStickStep;
        break;
      case KeyDecoder::Key::kChar:
        switch (event.ch) {
          case 'q':
          case 'Q':
            quit = true;
            break;
          case 'c':
            position = {2048, 2048};
            break;
          case ' ':
            paused = !paused;
            reset_pacing();
            break;
          case '.':
            paused = true;
            step = true;
            break;
          case '+':
          case '=':
            if (speed != Speed::kFastest) speed = static_cast<Speed>(static_cast<int>(speed) + 1);
            reset_pacing();
            break;
          case '-':
          case '_':
            if (speed != Speed::kRealTime) speed = static_cast<Speed>(static_cast<int>(speed) - 1);
            reset_pacing();
            break;
          case 's':
          case 'S': {
            char name[64];
            std::snprintf(name, sizeof name, "talvik-pass-%06llu.png",
                          static_cast<unsigned long long>(session.passes()));
            std::string why;
            message =
                sim::write_png(session.frame(), name, settings.png_scale, &why) ? std::string("saved ") + name : why;
            break;
          }
          default:
            break;
        }
        break;
      case KeyDecoder::Key::kNone:
        break;
    }
    for (auto& p : position) p = std::clamp(p, 0, 4095);
    session.set_stick(
        std::array<std::uint16_t, 2>{static_cast<std::uint16_t>(position[0]), static_cast<std::uint16_t>(position[1])});
  };

  handle({});
  draw();
  // Redraws at most this often while running; every step and key redraws at once.
  constexpr auto kFrameInterval = std::chrono::milliseconds(33);
  // When the next pass is due: at once when as fast as possible, else when
  // the wall clock has caught up with the simulated time at the chosen rate.
  const auto pass_due = [&] {
    if (speed == Speed::kFastest) return Clock::now();
    const double rate = speed == Speed::kRealTime ? 1.0 : 10.0;
    return wall_anchor + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(sim::to_seconds(session.now() - sim_anchor) / rate));
  };
  while (!quit && g_quit == 0) {
    const bool running = looping && !paused;
    int wait_ms = 100;  // paused or stopped: wake now and then for signals
    if (step && looping) {
      wait_ms = 0;
    } else if (running) {
      const auto now = Clock::now();
      const auto due = pass_due();
      // Far behind (the host was busy): carry on from here rather than race.
      if (now - due > std::chrono::milliseconds(250)) reset_pacing();
      wait_ms = due > now ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()) : 0;
    }
    bool dirty = false;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, wait_ms) > 0) {
      char bytes[64];
      const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
      if (n == 0) quit = true;  // the terminal went away
      for (ssize_t i = 0; i < n; ++i) handle(keys.feed(bytes[i]));
      dirty = true;
    }
    if (quit || g_quit != 0) break;

    if (looping && (step || (!paused && Clock::now() >= pass_due()))) {
      if (!run_pass()) {
        looping = false;
        message = "the firmware stopped: s saves the panel, q quits";
        dirty = true;
      }
      if (step) dirty = true;
      step = false;
    }
    if (g_redraw != 0) {
      g_redraw = 0;
      drawn_size = {0, 0};
      dirty = true;
    }
    if (dirty || (looping && !paused && Clock::now() - last_draw >= kFrameInterval)) draw();
  }
  restore_terminal();
  remove_handlers();
  return true;
}

}  // namespace talvik_sim
