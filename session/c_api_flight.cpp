// The C interface's board in a flight-board program: the flight-board
// firmware's host build on its simulated board.
#include "platform_runtime.h"
#include "session/c_api_board.hpp"
#include "session/flight_summary.hpp"
#include "session/host.hpp"
#include "sim/boards/vector_table.hpp"

extern "C" const IsrVector __Vectors[102];

namespace session::c_api {
namespace {

// The flight board shows its clock tree and tick; it has no stick to read out.
class Flight final : public HostBinding<HostFlight> {
 public:
  using HostBinding::HostBinding;
  std::string summary(const StopReport&) override { return flight_summary(session_); }
  std::string readout_fields() override { return {}; }
};

}  // namespace

const char* board_kind() { return "flight"; }

std::unique_ptr<BoardBinding> make_board(const Config& config) {
  return std::make_unique<Flight>(config, sim::handlers_of(__Vectors));
}

}  // namespace session::c_api
