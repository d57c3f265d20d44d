// What the C interface needs of the board its program carries: each program
// that offers the interface links one binding (c_api_transmitter.cpp or
// c_api_flight.cpp), which makes the board's host session and tells what
// only that board can tell.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "session/report.hpp"
#include "session/session.hpp"
#include "sim/machine/simulated_core.hpp"

namespace session::c_api {

class BoardBinding {
 public:
  virtual ~BoardBinding() = default;
  virtual Session& session() = 0;
  // The summary lines the board's command-line program prints; `report` is
  // how the run ended.
  virtual std::string summary(const StopReport& report) = 0;
  // The board's own fields of the readouts, as JSON members after a comma
  // (",\"raw\":[...]"), or empty.
  virtual std::string readout_fields() = 0;
};

// A binding over a host session of type `HostBoard`, made with the
// program's vector table.
template <class HostBoard>
class HostBinding : public BoardBinding {
 public:
  HostBinding(const Config& config, std::span<const sim::Handler> vectors) : session_(config, vectors) {}
  Session& session() override { return session_; }

 protected:
  HostBoard session_;
};

// "transmitter" or "flight".
const char* board_kind();
// The program's board with `config`, powered off.
std::unique_ptr<BoardBinding> make_board(const Config& config);

}  // namespace session::c_api
