// Sessions on the host build: the firmware compiled for this machine, linked
// into the program, running on the simulated boards. The program hands over
// the firmware's vector table; one host session is powered at a time, since
// the firmware's globals exist once in the program.
#pragma once

#include <span>
#include <vector>

#include "host/board_record.hpp"
#include "session/session.hpp"
#include "sim/boards/flight_board.hpp"
#include "sim/boards/transmitter_board.hpp"

namespace session {

// A variable of the host build by its exported symbol (the programs link
// with their symbols exported).
std::optional<std::vector<std::uint8_t>> read_host_variable(const std::string& symbol, std::size_t offset,
                                                            std::size_t size, std::string* error);

// Holds what the two host boards share and leaves passes, frames, the stick and the counters to
// the derived classes. The members only declared here are defined in host.cpp, which instantiates
// them explicitly for each board, so a new board type needs its own instantiation line there.
template <class Board>
class HostSession : public Session {
 public:
  Board& board() { return board_; }

  sim::SimTime now() const final { return board_.now(); }
  sim::WireRecord& wires() final { return board_.wires(); }
  // The call log and the HAL fault plan come from host_hal::board_record(), not from board_; only
  // the chip's own fault plan belongs to the board.
  host_hal::HalCallLog& hal_calls() final { return host_hal::board_record().calls(); }
  host_hal::HalFaultPlan& hal_faults() final { return host_hal::board_record().faults(); }
  sim::FaultPlan faults_as_given() final { return board_.faults(); }
  std::optional<std::vector<std::uint8_t>> read_variable(const std::string& symbol, std::size_t offset,
                                                         std::size_t size, std::string* error) final {
    return read_host_variable(symbol, offset, size, error);
  }

 protected:
  // The vector table is copied, so the caller's span need not outlive the constructor and every
  // power-on can use the table again.
  HostSession(Config config, std::span<const sim::Handler> vectors)
      : Session(std::move(config)), vectors_(vectors.begin(), vectors.end()) {}

  // Both plans are replaced whole before the board powers on, so faults meant for start-up are
  // already in place and none from an earlier plan remain.
  void power_on_board(const sim::FaultPlan& faults, const host_hal::HalFaultPlan& hal_faults) override {
    host_hal::board_record().faults() = hal_faults;
    board_.faults() = faults;
    board_.power_on(vectors_);
  }
  void run_time(sim::SimTime until) final {
    // `until` is an absolute time but run_for takes a length. A time already reached does nothing,
    // which keeps the difference positive.
    if (until > board_.now()) board_.run_for(until - board_.now());
  }
  // A reference to the plan the board is using, so edits reach the running board;
  // faults_as_given() returns a copy.
  sim::FaultPlan& live_faults() final { return board_.faults(); }
  std::optional<FirmwareState> endless_loop(bool overdue) final;
  std::string innermost_function() final;
  std::string start_up_step() final;
  FirmwareState idle_state() final;

  Board board_;
  std::vector<sim::Handler> vectors_;
};

class HostTransmitter final : public HostSession<sim::TransmitterBoard> {
 public:
  HostTransmitter(Config config, std::span<const sim::Handler> vectors) : HostSession(std::move(config), vectors) {}

  bool counts_passes() const override { return true; }
  sim::GlassFrame frame() override { return sim::capture(board_.panel()); }

 private:
  // True only if the run stopped because the conversion count was reached; false if it ended
  // otherwise, such as at `until`.
  bool run_to_conversion(std::uint64_t conversions, sim::SimTime until) override;
  sim::Joystick* joystick() override { return &board_.joystick(); }
  std::uint64_t adc_conversions(std::uint8_t channel) const override { return board_.adc_conversions(channel); }
  std::uint64_t spi_bytes_started() const override { return board_.spi_bytes_started(); }
  std::uint64_t spi_transfers() const override { return host_hal::board_record().spi_transfers(); }
};

// This board has no passes, panel or stick here: the counters stay 0, the frame is empty and
// joystick() is null, which callers must allow for.
class HostFlight final : public HostSession<sim::FlightBoard> {
 public:
  HostFlight(Config config, std::span<const sim::Handler> vectors) : HostSession(std::move(config), vectors) {}

  bool counts_passes() const override { return false; }
  sim::GlassFrame frame() override { return {}; }

 private:
  bool run_to_conversion(std::uint64_t, sim::SimTime until) override {
    // Time still advances to `until`, but the answer is false since no conversion is ever counted.
    run_time(until);
    return false;
  }
  sim::Joystick* joystick() override { return nullptr; }
  std::uint64_t adc_conversions(std::uint8_t) const override { return 0; }
  std::uint64_t spi_bytes_started() const override { return 0; }
  std::uint64_t spi_transfers() const override { return 0; }
};

}  // namespace session
