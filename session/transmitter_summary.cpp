/*
 * Builds the end-of-run text from the session's counters, the given report and the board's own
 * notes, one labelled line for each item.
 */
#include "session/transmitter_summary.hpp"

#include "session/run_outputs.hpp"

namespace session {

std::string transmitter_summary(HostTransmitter& session, const StopReport& report) {
  std::string out = pass_summary(session.passes(), sim::to_millis(session.now()), session.loop_rate());
  // The total includes failed bytes, so they are subtracted to get those sent: 1000 attempted with
  // 3 failed prints 997 sent, 3 failed.
  const std::uint64_t attempted = session.wires().total_spi_bytes();
  const std::uint64_t failed = session.wires().failed_spi_bytes();
  out += "SPI bytes       " + std::to_string(attempted - failed) + " sent";
  if (failed != 0) out += ", " + std::to_string(failed) + " failed";
  out += "\nfirmware        " + describe(report) + "\n";
  for (const auto& a : session.board().unmodelled_accesses())
    out += "unmodelled      " + chips::describe(a, a.function) + "\n";
  for (const auto& note : session.board().diagnostics()) out += "board note      " + note + "\n";
  return out;
}

}  // namespace session
