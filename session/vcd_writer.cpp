/*
 * Expands recorded wire events into signal edges and streams them to a dump file. open() writes
 * the header and sets all four signals low, write() turns pin writes and SPI bytes into edges, and
 * change() emits only real level changes. close() ends the dump with one last time stamp.
 */
#include "session/vcd_writer.hpp"

#include <cmath>

#include "base/values.hpp"

namespace session {
namespace {
constexpr int kPortB = 1;
constexpr std::uint16_t kDcPin = 1u << 12;
constexpr std::uint16_t kResPin = 1u << 14;
}  // namespace

bool VcdWriter::open(const std::string& path, std::string* error) {
  if (!base::open_output_stream(out_, path, /*binary=*/true, error)) return false;
  out_ << "$date simulated transmitter board $end\n"
          "$version talvik-sim $end\n"
          "$timescale 1 ns $end\n"
          "$scope module panel_bus $end\n"
          "$var wire 1 ! SCK $end\n"
          "$var wire 1 \" MOSI $end\n"
          "$var wire 1 # DC $end\n"
          "$var wire 1 $ RES $end\n"
          "$upscope $end\n"
          "$enddefinitions $end\n"
          "#0\n$dumpvars\n0!\n0\"\n0#\n0$\n$end\n";
  last_ns_ = 0;
  time_written_ = true;
  sck_ = mosi_ = dc_ = res_ = 0;
  return true;
}

void VcdWriter::change(std::uint64_t ns, char id, int level) {
  int* state = id == '!' ? &sck_ : id == '"' ? &mosi_ : id == '#' ? &dc_ : &res_;
  // Repeated levels are dropped before any time stamp is written, so a stamp comes only with a
  // change.
  if (*state == level) return;
  *state = level;
  if (ns < last_ns_) ns = last_ns_;  // keep time monotonic across rounding
  // Signals that change in the same nanosecond share one stamp.
  if (ns != last_ns_ || !time_written_) {
    out_ << '#' << ns << '\n';
    last_ns_ = ns;
    time_written_ = true;
  }
  out_ << level << id << '\n';
}

void VcdWriter::write(const sim::WireEvent& event) {
  if (!out_.is_open()) return;
  // Event times are in picoseconds, the dump in nanoseconds.
  const double ns = static_cast<double>(event.at) / 1000.0;
  if (event.kind == sim::WireEvent::Kind::kPinWrite) {
    if (event.port != kPortB) return;
    const auto at = static_cast<std::uint64_t>(std::llround(ns));
    if (event.pins & kDcPin) change(at, '#', event.level);
    if (event.pins & kResPin) change(at, '$', event.level);
    return;
  }
  if (event.status != 0 || event.sck_hz == 0) return;  // a failed transfer puts nothing on the bus
  const double period = 1e9 / static_cast<double>(event.sck_hz);
  for (int bit = 0; bit < 8; ++bit) {
    const double start = ns + bit * period;
    // At 8 MHz a bit lasts 125 ns: data changes at 0, the clock rises at 62.5, rounded to 63, and
    // falls at 125. Bit 0 of the loop shifts by 7, sending the top bit first.
    change(static_cast<std::uint64_t>(std::llround(start)), '"', (event.value >> (7 - bit)) & 1);
    change(static_cast<std::uint64_t>(std::llround(start + period / 2)), '!', 1);
    change(static_cast<std::uint64_t>(std::llround(start + period)), '!', 0);
  }
}

void VcdWriter::close() {
  if (!out_.is_open()) return;
  // A stamp 1000 ns past the last change gives the final levels a visible width.
  out_ << '#' << last_ns_ + 1000 << '\n';
  out_.close();
}

}  // namespace session
