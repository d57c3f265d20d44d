#include "tools/scenario/host_board.hpp"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>

namespace scenario {

FirmwareState host_state(const sim::StopInfo& stop, std::uint64_t passes, bool pass_timeout) {
  FirmwareState s;
  if (stop.spinning) {
    s.state = stop.interrupts_masked ? State::kErrorStop : State::kStuck;
    s.function = stop.spinning_in;
    const auto& stack = stop.call_stack;
    const auto at = std::find(stack.begin(), stack.end(), s.function);
    if (at != stack.end() && at != stack.begin()) s.caller = *(at - 1);
    return s;
  }
  if (pass_timeout && passes > 0) {
    // A pass that never ended, outside an endless loop: the innermost
    // function of the stack the program can name.
    s.state = State::kStuck;
    const auto named = std::find_if(stop.call_stack.rbegin(), stop.call_stack.rend(),
                                    [](const std::string& name) { return name != "?"; });
    if (named != stop.call_stack.rend()) s.function = *named;
    return s;
  }
  if (passes > 0) {
    s.state = State::kRunning;
    return s;
  }
  s.state = State::kStartUp;
  // The step is the function main called; the stack reaches it only when
  // the run stopped somewhere other than at a pass.
  if (stop.call_stack.size() > 1) s.function = stop.call_stack[1];
  return s;
}

std::optional<std::vector<std::uint8_t>> read_host_variable(const std::string& symbol, std::size_t offset,
                                                            std::size_t size, std::string* error) {
  void* address = dlsym(RTLD_DEFAULT, symbol.c_str());
  Dl_info info{};
  ElfW(Sym)* entry = nullptr;
  if (address == nullptr || dladdr1(address, &info, reinterpret_cast<void**>(&entry), RTLD_DL_SYMENT) == 0 ||
      entry == nullptr || (entry->st_info & 0xF) != STT_OBJECT) {
    if (error != nullptr) *error = "this build has no variable named " + symbol;
    return std::nullopt;
  }
  if (offset + size > entry->st_size) {
    if (error != nullptr) {
      *error = "bytes " + std::to_string(offset) + ".." + std::to_string(offset + size - 1) + " lie past the end of " +
               symbol + " (" + std::to_string(entry->st_size) + " bytes)";
    }
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(size);
  std::memcpy(bytes.data(), static_cast<const std::uint8_t*>(address) + offset, size);
  return bytes;
}

StopReport host_report(sim::TransmitterBoard& board, std::uint64_t passes, bool pass_timeout,
                       sim::SimTime stalled_since, const Scenario* scenario) {
  StopReport r;
  r.state = host_state(board.last_stop(), passes, pass_timeout);
  r.passes = passes;
  r.now = board.now();
  r.pass_timeout = pass_timeout;
  r.pass_limit = talvik_sim::kPassTimeout;
  r.stalled_since = stalled_since;
  r.failed_call = board.hal_calls().last_failure();
  r.failed_calls = board.hal_calls().failures();
  if (r.failed_call && scenario != nullptr) r.injected = injected_in(*scenario, *r.failed_call);
  if (r.failed_call && r.injected.empty()) r.injected = injected_for(*r.failed_call, board.faults());
  return r;
}

bool HostTransmitter::run_pass(sim::SimTime until) {
  // A pass ends when the next one starts its first conversion (channel 9).
  sim::Budget budget;
  const std::uint64_t target = passes_ + 2;
  budget.stop_when = [this, target] { return board_.adc_conversions(9) >= target; };
  budget.until = until;
  if (board_.run(budget).reason != sim::StopReason::kCondition) return false;
  ++passes_;
  return true;
}

void HostTransmitter::run_to(sim::SimTime until) {
  if (until > board_.now()) board_.run_for(until - board_.now());
}

bool HostTransmitter::add_fault(const Fault& fault, std::string* error) {
  if (const auto* spi = std::get_if<sim::SpiFault>(&fault.what)) {
    sim::SpiFault from_now = *spi;
    from_now.transfers.first += board_.spi_transfer_index();
    board_.faults().spi_faults.push_back(from_now);
    return true;
  }
  if (const auto* stall = std::get_if<sim::AdcStall>(&fault.what)) {
    sim::AdcStall from_now = *stall;
    from_now.conversions.first += board_.adc_conversions(stall->channel);
    board_.faults().adc_stalls.push_back(from_now);
    return true;
  }
  if (const auto* stall = std::get_if<sim::SpiStall>(&fault.what)) {
    board_.faults().spi_stall = sim::SpiStall{stall->byte + board_.spi_bytes_started()};
    return true;
  }
  if (error != nullptr) *error = "this fault acts from power-on only";
  return false;
}

}  // namespace scenario
