/*
 * Places the simulated transmitter board behind the scenario interface. The runner drives
 * HostTransmitter with run_pass and run_to, while checks read the firmware's position through
 * host_state and its variables through the program's own symbol table. Passes are counted from
 * conversions on ADC channel 9, and that count also feeds host_state, which uses it to tell
 * start-up from the main loop. HAL calls and SPI faults go through the record that
 * host_hal::board_record() returns, not through the board object.
 */
#include "tools/scenario/host_board.hpp"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>

namespace scenario {

// The order of the tests matters: an endless loop wins over a timeout, and a timeout over the pass
// count. The call stack runs from the outermost function to the innermost, so the caller is the
// entry just before the looping function. It stays empty when that function is first in the stack
// or absent from it.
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
  // dlsym gives only an address. The ELF symbol entry from dladdr1 adds the type, in the low four
  // bits of st_info, and the size. Functions are refused by type, and the size bounds the copy
  // below.
  void* address = dlsym(RTLD_DEFAULT, symbol.c_str());
  Dl_info info{};
  ElfW(Sym)* entry = nullptr;
  if (address == nullptr || dladdr1(address, &info, reinterpret_cast<void**>(&entry), RTLD_DL_SYMENT) == 0 ||
      entry == nullptr || (entry->st_info & 0xF) != STT_OBJECT) {
    if (error != nullptr) *error = "this build has no variable named " + symbol;
    return std::nullopt;
  }
  if (!within_variable(symbol, entry->st_size, offset, size, error)) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  std::memcpy(bytes.data(), static_cast<const std::uint8_t*>(address) + offset, size);
  return bytes;
}

StopReport host_report(sim::TransmitterBoard& board, std::uint64_t passes, bool pass_timeout,
                       sim::SimTime stalled_since, const Scenario* scenario) {
  return pass_report(host_state(board.last_stop(), passes, pass_timeout), passes, board.now(), pass_timeout,
                     stalled_since, host_hal::board_record().calls(), board.faults(), host_hal::board_record().faults(),
                     scenario);
}

bool HostTransmitter::run_pass(sim::SimTime until) {
  // A pass ends when the next one starts its first conversion (channel 9).
  sim::Budget budget;
  // The first pass needs two conversions, one that starts it and one that starts the next: with
  // passes_ at 0 the target is 2, with 5 it is 7. A run that stops for another reason leaves
  // passes_ alone, so the next call waits for the same target.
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
  if (const auto* spi = std::get_if<host_hal::SpiFault>(&fault.what)) {
    host_hal::HalRecord& record = host_hal::board_record();
    host_hal::SpiFault from_now = *spi;
    // The pattern counts from the moment the fault is added, but the record counts from its own
    // start. With 10 transfers done, a fault on transfer 3 becomes one on transfer 13.
    from_now.transfers.first += record.spi_transfers();
    record.faults().spi_faults.push_back(from_now);
    return true;
  }
  if (add_chip_fault(board_, fault)) return true;
  if (error != nullptr) *error = "this fault acts from power-on only";
  return false;
}

}  // namespace scenario
