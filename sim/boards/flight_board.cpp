#include "sim/boards/flight_board.hpp"

namespace sim {

// No device on this board: the chip is all there is to reset.
FlightBoard::FlightBoard() { power_on_direct(); }

FlightBoard::~FlightBoard() { power_off(); }

}  // namespace sim
