// The HAL calls a firmware made, as a trace file and a failure report tell
// them: which call, with which arguments, from which function, what it
// returned and when. Both the host build (whose HAL entry points are wrapped
// at link time) and the emulator (which watches the image's HAL functions
// enter and return) fill the same log. The host build keeps it in a
// HalRecord with the rest of its HAL state of one power-on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/hal_faults.hpp"
#include "sim/core/sim_time.hpp"

namespace host_hal {

// A call's status as the platform returns it: 0 when it succeeded; what
// the others mean, and their names, the program that reports them knows.
constexpr int kStatusOk = 0;
constexpr int kNoStatus = -1;  // the call returns a value or nothing

struct HalCall {
  std::string name;       // "HAL_RCC_OscConfig"
  std::string arguments;  // as the trace shows them; may be empty
  int status = kNoStatus;
  std::string value;             // what a call without a status returned, if anything
  sim::SimTime at = 0;           // entry
  sim::SimTime returned_at = 0;  // return
  std::string caller;            // the calling function, where it can be named
  int depth = 0;                 // 0: called by the firmware; 1 and up: by another HAL call
};

// The calls of one run: a sink that sees every call (the trace), and the
// last call the firmware made that did not succeed.
class HalCallLog {
 public:
  void reset();
  void set_sink(std::function<void(const HalCall&)> sink) { sink_ = std::move(sink); }
  bool tracing() const { return static_cast<bool>(sink_); }

  // Entry and return of a call: entry gives the call's depth.
  int enter() { return depth_++; }
  void leave() {
    if (depth_ > 0) --depth_;
  }
  // A call that returned: to the trace, and kept when it failed. The trace
  // gets calls in the order they were made: while a call is open, the calls
  // that return meanwhile (made inside it, or by an interrupt) wait for it.
  void record(const HalCall& call);
  // Hands the calls still waiting to the trace (at the end of a run).
  void flush();

  // The last failed call the firmware made itself (depth 0), and how many
  // such failures there were.
  const std::optional<HalCall>& last_failure() const { return last_failure_; }
  std::uint64_t failures() const { return failures_; }

 private:
  std::function<void(const HalCall&)> sink_;
  std::vector<HalCall> held_;  // nested calls waiting for their outer call
  std::optional<HalCall> last_failure_;
  std::uint64_t failures_ = 0;
  int depth_ = 0;
};

// The host build's HAL state beside one board: the fault plan the wrappers
// act out, and what they counted and logged since power-on.
class HalRecord {
 public:
  HalFaultPlan& faults() { return faults_; }
  const HalFaultPlan& faults() const { return faults_; }
  HalCallLog& calls() { return calls_; }
  const HalCallLog& calls() const { return calls_; }

  // Counts calls of each kind that a fault can make fail; returns this
  // call's number from 0.
  std::uint32_t next_occurrence(InitCall call) { return init_calls_[static_cast<std::size_t>(call)]++; }
  // HAL_SPI_Transmit calls since power-on: the number of the next one.
  std::uint64_t spi_transfers() const { return spi_transfers_; }
  std::uint64_t count_spi_transfer() { return spi_transfers_++; }

  // Power-on: nothing counted or logged. The plan and the trace's sink stay.
  void power_on();
  // A new board: nothing planned, counted or logged, and no trace.
  void new_board();

 private:
  HalFaultPlan faults_;
  HalCallLog calls_;
  std::array<std::uint32_t, 8> init_calls_{};
  std::uint64_t spi_transfers_ = 0;
};

}  // namespace host_hal
