/*
 * Steps a board through main-loop passes by way of virtual functions its subclass supplies, and
 * turns the resulting counts into a loop rate, a state and a report. power_on() clears the
 * bookkeeping, run_pass() advances it, and run_passes() and run_until() repeat run_pass(). The
 * pass count, the start of the current pass and the overdue flag are shared: deadlines, stick
 * positions and the reported state follow from them.
 */
#include "session/session.hpp"

#include <algorithm>

namespace session {

// The size test comes first so that the subtraction cannot wrap. For a variable of 8 bytes, size 4
// at offset 6 fails because 6 > 8 - 4, and the message names bytes 6..9.
bool within_variable(const std::string& symbol, std::size_t variable_size, std::size_t offset, std::size_t size,
                     std::string* error) {
  // Written so that no sum can wrap: a huge offset is past the end too.
  if (size <= variable_size && offset <= variable_size - size) return true;
  if (error != nullptr) {
    *error = "bytes " + std::to_string(offset) + ".." + std::to_string(offset + size - 1) + " lie past the end of " +
             symbol + " (" + std::to_string(variable_size) + " bytes)";
  }
  return false;
}

void Session::power_on() {
  passes_ = 0;
  first_pass_at_ = 0;
  overdue_ = false;
  power_on_board(config_.faults, config_.hal_faults);
  wires().set_capacity(config_.wire_capacity);
  if (sim::Joystick* stick = joystick()) {
    config_.stick.start(*stick);
    // Without passes a fixed position is held for the whole run.
    if (!counts_passes()) config_.stick.set_for_pass(0, *stick);
  }
  // Read only after the board is powered, since the first pass's deadline counts from here.
  pass_began_ = now();
}

PassEnd Session::run_pass(std::optional<sim::SimTime> until) {
  if (sim::Joystick* stick = joystick()) config_.stick.set_for_pass(passes_, *stick);
  const sim::SimTime deadline = pass_began_ + config_.pass_limit;
  // With no pass done this waits for conversion 2, which ends the first pass. The earlier of the
  // two limits stops the wait.
  if (run_to_conversion(passes_ + 2, until ? std::min(*until, deadline) : deadline)) {
    if (passes_ == 0) first_pass_at_ = now();
    ++passes_;
    pass_began_ = now();
    return PassEnd::kDone;
  }
  if (now() < deadline) return PassEnd::kUntil;
  // Stays set until the next power_on(); pass_began_ keeps its old value, so the report can tell
  // when the stall started.
  overdue_ = true;
  return PassEnd::kOverdue;
}

std::uint64_t Session::run_passes(std::uint64_t count) {
  std::uint64_t done = 0;
  while (done < count && run_pass() == PassEnd::kDone) ++done;
  return done;
}

void Session::run_until(sim::SimTime until) {
  if (counts_passes()) {
    while (now() < until && run_pass(until) == PassEnd::kDone) {
    }
  }
  // Covers the time left when an overdue pass ended the loop, or when passes are not counted.
  run_to(until);
}

void Session::set_stick(std::array<std::uint16_t, 2> raw) {
  config_.stick.fixed = raw;
  if (sim::Joystick* stick = joystick()) config_.stick.set_for_pass(passes_, *stick);
}

bool Session::inject(const Fault& fault, std::string* error) {
  sim::FaultPlan& plan = live_faults();
  if (const auto* spi = std::get_if<host_hal::SpiFault>(&fault)) {
    host_hal::SpiFault from_now = *spi;
    // Shifts the pattern by what has already happened: a first of 0 after 12 transfers becomes 12.
    from_now.transfers.first += spi_transfers();
    hal_faults().spi_faults.push_back(from_now);
    return true;
  }
  if (const auto* stall = std::get_if<sim::AdcStall>(&fault)) {
    sim::AdcStall from_now = *stall;
    from_now.conversions.first += adc_conversions(stall->channel);
    plan.adc_stalls.push_back(from_now);
    return true;
  }
  if (const auto* stall = std::get_if<sim::SpiStall>(&fault)) {
    // The plan holds a single byte stall, so a new one replaces the old, while the other kinds add
    // up.
    plan.spi_stall = sim::SpiStall{stall->byte + spi_bytes_started()};
    return true;
  }
  if (error != nullptr) *error = "this fault acts from power-on only";
  return false;
}

double Session::loop_rate() const {
  // The time runs from the end of the first pass, so the first pass is not counted.
  const double seconds = sim::to_seconds(now() - first_pass_at_);
  // 11 passes with 2 seconds since the first ended give 10 / 2 = 5 passes a second.
  return passes_ > 1 && seconds > 0 ? static_cast<double>(passes_ - 1) / seconds : 0.0;
}

FirmwareState Session::state() {
  if (!counts_passes()) return idle_state();
  // The order matters: a loop the board recognises outranks the plain stuck state, and an overdue
  // first pass still reads as start-up.
  if (auto looping = endless_loop(overdue_)) return *looping;
  if (overdue_ && passes_ > 0) return {State::kStuck, innermost_function(), {}};
  if (passes_ > 0) return {State::kRunning, {}, {}};
  return {State::kStartUp, start_up_step(), {}};
}

StopReport Session::report() {
  StopReport r;
  r.state = state();
  r.passes = passes_;
  r.now = now();
  if (counts_passes()) {
    r.pass_timeout = overdue_;
    r.pass_limit = config_.pass_limit;
    r.stalled_since = pass_began_;
  }
  const host_hal::HalCallLog& calls = hal_calls();
  r.failed_call = calls.last_failure();
  r.failed_calls = calls.failures();
  if (r.failed_call) r.injected = injected_for(*r.failed_call, faults_as_given(), hal_faults());
  return r;
}

}  // namespace session
