// What skelmar-sim and the page's flight-board tab report at the end of a
// run, as a debugger would show it: the clock tree, the SysTick set-up and
// tick count, the peripheral clocks, the FPU access bits, the regulator's
// voltage scale, the flash set-up and where the firmware stands. Reads the
// flight board's registers through the firmware's own view of them, so it
// belongs to a program that links the flight-board firmware.
#pragma once

#include <string>

#include "session/host.hpp"

namespace session {

std::string flight_summary(HostFlight& session);

}  // namespace session
