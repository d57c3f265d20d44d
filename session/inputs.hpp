// What a run of the transmitter firmware is given, as users write it: where
// the stick stands (a fixed position, a script, the demo motion), the faults
// and the patterns that pick which occurrences a fault hits, and how long a
// run goes. Each parser returns nothing on bad input and sets `error` to the
// message a user sees; the command line, scenarios and the browser's page
// read the same texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/hal_faults.hpp"
#include "session/stick_script.hpp"
#include "sim/core/fault_plan.hpp"
#include "sim/core/sim_time.hpp"
#include "sim/devices/joystick.hpp"

namespace session {

// One fault of the board: the crystal missing (true), a failing
// initialisation call, failing SPI transfers, stalled conversions of an ADC
// channel, or SPI2's clock stopping.
using Fault = std::variant<bool, host_hal::InitFailure, host_hal::SpiFault, sim::AdcStall, sim::SpiStall>;

// Adds `fault` to the plans a board powers on with: the board's own (the
// chip models act it out) or the HAL's.
void add_to_plans(const Fault& fault, sim::FaultPlan& board, host_hal::HalFaultPlan& hal);

// "N" (occurrence N), "N+" (from N on) or "N/M" (N, then every M-th after
// it), occurrences counted from 0. `what` names the counted event in the
// message: "bad <what> pattern '<text>' (use N, N+ or N/M)".
std::optional<sim::IndexPattern> parse_index_pattern(const std::string& text, const std::string& what,
                                                     std::string* error);

// "CHANNEL:PATTERN": conversions of the stick's channel 8 or 9 that never
// complete.
std::optional<sim::AdcStall> parse_adc_stall(const std::string& text, std::string* error);

// Where the stick stands during a run: at a fixed position, or following a
// script (the demo motion when none is given).
struct StickInput {
  StickScript script = demo_script();
  std::optional<std::array<std::uint16_t, 2>> fixed;

  // Once, before the run: a script keyed by time becomes the joystick's own
  // motion.
  void start(sim::Joystick& joystick) const;
  // Before each main-loop pass: a fixed position or a script keyed by pass
  // sets both axes.
  void set_for_pass(std::uint64_t pass, sim::Joystick& joystick) const;
};

// The stick of --stick (AXIS0,AXIS1, each raw 0..4095 or -100%..100%) or of
// the script file --script names; the demo motion when both are empty.
std::optional<StickInput> stick_input(const std::string& stick, const std::string& script_path, std::string* error);

// "PATTERN=STATUS": SPI transfers that fail (--spi-fault); STATUS error,
// busy or timeout.
std::optional<host_hal::SpiFault> parse_spi_fault(const std::string& text, std::string* error);

// The initialisation calls a fault plan can make fail: the name --fail-init
// and scenarios give each, and the HAL function it is.
struct InitCallName {
  host_hal::InitCall call;
  const char* option;
  const char* hal_function;
};
inline constexpr std::array<InitCallName, 8> kInitCallNames{{
    {host_hal::InitCall::kHalInit, "hal-init", "HAL_Init"},
    {host_hal::InitCall::kOscConfig, "osc", "HAL_RCC_OscConfig"},
    {host_hal::InitCall::kClockConfig, "clock", "HAL_RCC_ClockConfig"},
    {host_hal::InitCall::kPeriphClkConfig, "periph-clock", "HAL_RCCEx_PeriphCLKConfig"},
    {host_hal::InitCall::kAdcInit, "adc", "HAL_ADC_Init"},
    {host_hal::InitCall::kAdcConfigChannel, "adc-channel", "HAL_ADC_ConfigChannel"},
    {host_hal::InitCall::kSpiInit, "spi", "HAL_SPI_Init"},
    {host_hal::InitCall::kUartInit, "uart", "HAL_UART_Init"},
}};

// The entry of `call`, and the call an option name stands for.
const InitCallName& init_call_name(host_hal::InitCall call);
std::optional<host_hal::InitCall> init_call_named(const std::string& option);

// "CALL[:N]=STATUS": an initialisation call that fails (--fail-init); CALL
// one of hal-init, osc, clock, periph-clock, adc, adc-channel, spi, uart.
std::optional<host_hal::InitFailure> parse_init_failure(const std::string& text, std::string* error);

// A main-loop pass ends when the next one starts its first conversion
// (channel 9); a firmware that starts none in this long is not looping.
inline constexpr sim::SimTime kPassTimeout = 5 * sim::kPicosPerSecond;

// The longest run --duration takes, in milliseconds (2.8 hours simulated).
inline constexpr double kMaxDurationMs = 1.0e7;
// The most passes --passes takes.
inline constexpr std::uint64_t kMaxPasses = std::uint64_t{1} << 32;
// Passes a transmitter run goes when nothing says how long.
inline constexpr std::uint64_t kDefaultPasses = 100;

// The simulated time at which a run of --duration `duration_ms` ends; 0 for a
// run counted in passes, and for a duration that is not a finite number in
// (0, kMaxDurationMs].
sim::SimTime duration_end(const std::optional<double>& duration_ms);

}  // namespace session
