// The host build's HAL record of the board powered now: the link-time
// wrappers fill it, the simulators read its log and set its fault plan.
// There is one board at a time (sim::Machine::active()), so there is one
// record; it follows the board, starting anew at each of its power-ons and
// with an empty plan for each new board. Set the plan once the board exists.
#pragma once

#include "host/hal_record.hpp"

namespace host_hal {

HalRecord& board_record();

}  // namespace host_hal
