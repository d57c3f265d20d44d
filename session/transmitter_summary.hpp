// The summary talvik-sim prints at the end of a run and the page shows:
// passes, simulated time, loop rate, SPI bytes, where the firmware stands,
// and the board's reports of unmodelled registers and its notes.
#pragma once

#include <string>

#include "session/host.hpp"
#include "session/report.hpp"

namespace session {

// `report` is how the run ended (a scenario names its faults in it).
std::string transmitter_summary(HostTransmitter& session, const StopReport& report);

}  // namespace session
