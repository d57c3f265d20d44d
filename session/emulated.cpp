/*
 * Runs a board's firmware image on an emulated chip and reports where it stands. A session is made
 * by load(), which gives the chip its image before calls_ hooks the functions found in it. Each
 * power-on then hands over the fault plans and starts the chip. The state queries combine the
 * core's registers with what calls_ saw of Error_Handler.
 */
#include "session/emulated.hpp"

#include <algorithm>

#include "emu/image_fit.hpp"

namespace session {

template <class Chip>
std::optional<std::vector<std::uint8_t>> EmulatedSession<Chip>::read_variable(const std::string& symbol,
                                                                              std::size_t offset, std::size_t size,
                                                                              std::string* error) {
  const auto& symbols = chip_.image().symbols();
  const auto s =
      std::find_if(symbols.begin(), symbols.end(), [&](const auto& x) { return !x.function && x.name == symbol; });
  // A symbol of size 0 gives no bounds to check the request against, so it counts as not found.
  if (s == symbols.end() || s->size == 0) {
    if (error != nullptr) *error = "the image has no variable named " + symbol;
    return std::nullopt;
  }
  if (!within_variable(symbol, s->size, offset, size, error)) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < size; ++i) {
    // The core is read in aligned words and the byte shifted out, little-endian: for address
    // 0x20000006 the word at 0x20000004 is read and shifted right by 16.
    const std::uint32_t address = s->address + static_cast<std::uint32_t>(offset + i);
    bytes.push_back(static_cast<std::uint8_t>(chip_.core().read_word(address & ~3u) >> (8 * (address & 3u))));
  }
  return bytes;
}

template <class Chip>
bool EmulatedSession<Chip>::in_error_stop(bool overdue) {
  auto& core = chip_.core();
  // Masked interrupts alone prove nothing, as a short critical section masks them too; hence the
  // entry into Error_Handler or an overdue pass is also required.
  return core.primask() && core.active_exception() == 0 && (calls_.error_handler_entered() || overdue);
}

template <class Chip>
FirmwareState EmulatedSession<Chip>::idle_state() {
  FirmwareState s{State::kRunning, chip_.image().function_at(chip_.core().pc()), {}};
  if (in_error_stop(false)) {
    s.state = State::kErrorStop;
    if (s.function == "Error_Handler") s.caller = calls_.error_handler_caller();
  }
  return s;
}

// The template's members are defined in this source file, so both chips are instantiated here for
// other files to link against.
template class EmulatedSession<emu::TransmitterChip>;
template class EmulatedSession<emu::FlightChip>;

std::unique_ptr<EmulatedTransmitter> EmulatedTransmitter::load(Config config, const emu::ElfImage& image,
                                                               std::string* error) {
  // Read before the move below, which may leave config without its values.
  const bool trace = config.trace_calls;
  std::unique_ptr<EmulatedTransmitter> s(new EmulatedTransmitter(std::move(config)));
  if (!s->chip_.load(image, error)) return nullptr;
  s->counts_passes_ = emu::missing_functions(image, {kPassMarker}).empty();
  s->calls_.attach(s->chip_.core(), s->chip_.image(), trace);
  // calls_ keeps pointers to these members, so power_on_board() assigns new plans into them in
  // place.
  s->calls_.inject(s->hal_faults_, &s->chip_.faults(), &s->chip_.chip().spi(), &s->chip_.wiring());
  return s;
}

void EmulatedTransmitter::power_on_board(const sim::FaultPlan& faults, const host_hal::HalFaultPlan& hal_faults) {
  chip_.faults() = faults;
  hal_faults_ = hal_faults;
  calls_.power_on();
  chip_.power_on();
}

bool EmulatedTransmitter::run_to_conversion(std::uint64_t conversions, sim::SimTime until) {
  // True only when the count was reached; a run that ends at `until` gives false.
  return chip_.run_until(until, [this, conversions] { return chip_.adc_conversions(kPassChannel) >= conversions; }) ==
         emu::StopReason::kCondition;
}

std::optional<FirmwareState> EmulatedTransmitter::endless_loop(bool overdue) {
  if (!in_error_stop(overdue)) return std::nullopt;
  FirmwareState s{State::kErrorStop, innermost_function(), {}};
  // An overdue pass can get here without Error_Handler ever being entered, and then there is no
  // caller to name.
  if (calls_.error_handler_entered() && s.function == "Error_Handler") s.caller = calls_.error_handler_caller();
  return s;
}

std::string EmulatedTransmitter::innermost_function() { return readable(chip_.image().function_at(chip_.core().pc())); }

std::unique_ptr<EmulatedFlight> EmulatedFlight::load(Config config, const emu::ElfImage& image, std::string* error) {
  const bool trace = config.trace_calls;
  std::unique_ptr<EmulatedFlight> s(new EmulatedFlight(std::move(config)));
  if (!s->chip_.load(image, error)) return nullptr;
  s->calls_.attach(s->chip_.core(), s->chip_.image(), trace);
  // Without a board plan or SPI, only the init failures of the HAL plan take effect.
  s->calls_.inject(s->hal_faults_);
  return s;
}

void EmulatedFlight::power_on_board(const sim::FaultPlan& faults, const host_hal::HalFaultPlan& hal_faults) {
  hal_faults_ = hal_faults;
  chip_.core().fault_plan() = faults;
  calls_.power_on();
  chip_.power_on();
}

}  // namespace session
