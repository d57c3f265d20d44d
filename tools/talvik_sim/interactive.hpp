// talvik-sim's interactive mode: the panel redrawn in the terminal while the
// firmware runs, the stick on the arrow keys, and keys to pause, step, change
// the speed and save a picture. It fits an 80 x 24 terminal (braille cells,
// 64 x 16 characters for the panel) and uses the half-block picture (128 x 32)
// where the terminal is large enough.
//
// The terminal goes back to the state it was found in however the mode ends:
// q, Ctrl-C (SIGINT), SIGTERM or SIGHUP, an exit() anywhere in the program,
// or a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT: restored, then the
// signal takes its default course). Ctrl-Z hands the terminal back while the
// program is stopped.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "session/host.hpp"

namespace talvik_sim {

// How fast the simulated time runs against the wall clock.
enum class Speed : std::uint8_t {
  kRealTime,  // one simulated second a second
  kFaster,    // ten simulated seconds a second
  kFastest,   // as fast as the host runs the firmware
};
const char* to_string(Speed speed);

struct InteractiveSettings {
  std::array<std::uint16_t, 2> start{2048, 2048};  // raw stick readings, from --stick
  int png_scale = 4;                               // pixels per panel pixel of the `s` snapshot
};

// Runs until the user quits. Returns false with `error` set when standard
// input or output is not a terminal (nothing has been changed then).
// `run_pass` runs one main-loop pass of `session` and the pictures it asks
// for; false once the firmware stops looping.
bool run_interactive(session::HostTransmitter& session, const std::function<bool()>& run_pass,
                     const InteractiveSettings& settings, std::string* error);

// The state of the firmware in a few words, for the status line.
std::string short_state(const session::FirmwareState& state, bool looping);

// Keys as the terminal sends them, decoded one byte at a time so that an
// escape sequence split across reads still comes out whole.
class KeyDecoder {
 public:
  enum class Key : std::uint8_t { kNone, kUp, kDown, kLeft, kRight, kChar };
  struct Event {
    Key key = Key::kNone;
    char ch = 0;  // for kChar
  };
  Event feed(char byte);

 private:
  int escape_ = 0;  // bytes of an escape sequence seen: 0 none, 1 ESC, 2 ESC [ or ESC O
};

}  // namespace talvik_sim
