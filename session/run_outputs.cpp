// The wire record outputs, the panel text and the summary lines of
// the transmitter's front ends (talvik-sim, the emulator, the page).

#include "session/run_outputs.hpp"

#include <cstdio>
#include <sstream>

#include "base/values.hpp"

namespace session {

bool WireOutputs::open(const std::string& vcd_path, const std::string& wire_text_path, std::string* error) {
  if (!vcd_path.empty() && !vcd_.open(vcd_path, error)) return false;
  if (wire_text_path.empty()) return true;
  if (!base::open_output_stream(text_, wire_text_path, /*binary=*/false, error)) return false;
  text_ << "# time_ns kind fields\n";
  return true;
}

void WireOutputs::write(const sim::WireEvent& event) {
  if (vcd_.is_open()) vcd_.write(event);
  if (!text_.is_open()) return;
  // Nanoseconds with three decimals, from the whole picoseconds: no
  // floating point on the way, so every build writes the same digits.
  const auto ns = static_cast<unsigned long long>(event.at / 1000);
  const auto ps = static_cast<unsigned long long>(event.at % 1000);
  char line[112];
  if (event.kind == sim::WireEvent::Kind::kPinWrite) {
    std::snprintf(line, sizeof line, "%llu.%03llu pin P%c mask=0x%04X level=%d\n", ns, ps, 'A' + event.port, event.pins,
                  event.level);
  } else {
    std::snprintf(line, sizeof line, "%llu.%03llu spi 0x%02X dc=%d res=%d status=%d\n", ns, ps, event.value, event.dc,
                  event.reset, event.status);
  }
  text_ << line;
}

std::string frame_text(const sim::GlassFrame& frame) {
  std::string out = "+" + std::string(128, '-') + "+\n";
  std::istringstream lines(sim::render_text(frame));
  for (std::string line; std::getline(lines, line);) out += "|" + line + "|\n";
  return out + "+" + std::string(128, '-') + "+\n";
}

std::string pass_summary(std::uint64_t passes, double simulated_ms, double passes_per_second) {
  char text[160];
  std::snprintf(text, sizeof text,
                "passes          %llu\nsimulated time  %.3f ms\nloop rate       %.1f passes per simulated second\n",
                static_cast<unsigned long long>(passes), simulated_ms, passes_per_second);
  return text;
}

}  // namespace session
