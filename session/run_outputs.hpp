// What the transmitter's front ends (talvik-sim, the emulator, the page) write about a run of the transmitter
// firmware: the panel bus as a text record (--wire-text) and as a VCD
// (--vcd), the panel as text, and the first lines of the summary.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "sim/core/wire_record.hpp"
#include "sim/render/glass.hpp"
#include "session/vcd_writer.hpp"

namespace session {

// The outputs of the wire record a run was asked for: the VCD, and the
// record as text, one event a line after a header line:
//   <time_ns> pin P<port> mask=0x<pins> level=<level>
//   <time_ns> spi 0x<byte> dc=<D/C> res=<RES> status=<status>
class WireOutputs {
 public:
  // Opens the VCD, then the text record; an empty path asks for none. On
  // failure returns false and sets `error`.
  bool open(const std::string& vcd_path, const std::string& wire_text_path, std::string* error);
  // Every event of the record, in order.
  void write(const sim::WireEvent& event);
  // Ends the VCD at the last change.
  void close_vcd() { vcd_.close(); }

 private:
  VcdWriter vcd_;
  std::ofstream text_;
};

// The panel as text in a frame of '+', '-' and '|'.
std::string frame_text(const sim::GlassFrame& frame);

// The summary's first lines: main-loop passes, simulated time and loop rate.
std::string pass_summary(std::uint64_t passes, double simulated_ms, double passes_per_second);

}  // namespace session
