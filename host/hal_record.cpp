/*
 * Holds traced calls until the outermost one has returned, then hands them to the sink by entry
 * time; failures are noted at once, traced or not.
 */
#include "host/hal_record.hpp"

#include <algorithm>

#include "sim/core/enum_names.hpp"

namespace host_hal {

const char* to_string(InitCall call) {
  static constexpr auto kNames = sim::enum_names<InitCall::kUartInit>(
      "initialisation", "oscillator set-up", "bus clock set-up", "peripheral clock set-up", "ADC set-up",
      "ADC channel set-up", "SPI set-up", "UART set-up");
  return kNames(call);
}

void HalCallLog::reset() {
  held_.clear();
  last_failure_.reset();
  failures_ = 0;
  // A run abandoned inside a call leaves this above 0; later top-level calls would then neither
  // flush nor count as failures.
  depth_ = 0;
}

void HalCallLog::record(const HalCall& call) {
  if (sink_) {
    held_.push_back(call);
    if (depth_ == 0) flush();
  }
  if (call.depth == 0 && call.status != kNoStatus && call.status != kStatusOk) {
    last_failure_ = call;
    ++failures_;
  }
}

void HalCallLog::flush() {
  if (sink_) {
    // An inner call returns first: held entry times 12, 10 go out as 10, 12.
    std::stable_sort(held_.begin(), held_.end(), [](const HalCall& a, const HalCall& b) { return a.at < b.at; });
    for (const auto& call : held_) sink_(call);
  }
  held_.clear();
}

void HalRecord::power_on() {
  calls_.reset();
  init_calls_.fill(0);
  spi_transfers_ = 0;
}

void HalRecord::new_board() { *this = HalRecord{}; }

}  // namespace host_hal
