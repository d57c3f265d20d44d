// talvik-sim's side of scenarios and reports: the simulated transmitter
// board as a scenario Board, and where the firmware stands on it.
#pragma once

#include <cstdint>

#include "host/board_record.hpp"
#include "sim/boards/transmitter_board.hpp"
#include "tools/scenario/report.hpp"
#include "tools/scenario/run.hpp"
#include "tools/talvik_sim/run_options.hpp"

namespace scenario {

// Where the firmware stands after `stop`, `passes` main-loop passes in.
// `pass_timeout`: a pass ran past the per-pass limit, so the firmware is
// stuck wherever it waits, endless loop or not.
FirmwareState host_state(const sim::StopInfo& stop, std::uint64_t passes, bool pass_timeout);

// A variable of the host build by its exported symbol (the programs link
// with their symbols exported).
std::optional<std::vector<std::uint8_t>> read_host_variable(const std::string& symbol, std::size_t offset,
                                                            std::size_t size, std::string* error);

// How a run on the simulated transmitter board ended; `scenario`, when one
// ran, names the injected faults.
StopReport host_report(sim::TransmitterBoard& board, std::uint64_t passes, bool pass_timeout,
                       sim::SimTime stalled_since, const Scenario* scenario = nullptr);

class HostTransmitter : public Board {
 public:
  HostTransmitter(sim::TransmitterBoard& board, const talvik_sim::StickInput& stick) : board_(board), stick_(stick) {}

  sim::GlassFrame frame() override { return sim::capture(board_.panel()); }
  FirmwareState state() override { return host_state(board_.last_stop(), passes_, pass_overdue()); }
  std::optional<host_hal::HalCall> failed_call() override { return host_hal::board_record().calls().last_failure(); }
  std::optional<std::vector<std::uint8_t>> read_variable(const std::string& symbol, std::size_t offset,
                                                         std::size_t size, std::string* error) override {
    return read_host_variable(symbol, offset, size, error);
  }

  sim::SimTime now() override { return board_.now(); }
  void set_stick_for_pass(std::uint64_t pass) override { stick_.set_for_pass(pass, board_.joystick()); }
  bool run_pass(sim::SimTime until) override;
  void run_to(sim::SimTime until) override;
  bool add_fault(const Fault& fault, std::string* error) override;

 private:
  sim::TransmitterBoard& board_;
  const talvik_sim::StickInput& stick_;
  std::uint64_t passes_ = 0;
};

}  // namespace scenario
