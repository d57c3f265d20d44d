/*
 * Turns what the chip does into device input and wire events. Pin writes and SPI bytes arrive
 * through the chip's observer and peer callbacks and are recorded, and bytes go on to the panel,
 * while ADC conversions take their values from the joystick. A byte passes through two callbacks:
 * the first latches D/C, the second records the byte and delivers it. Conversion starts on the
 * pass channel build the list of times that pass_of searches.
 */
#include "sim/boards/transmitter_wiring.hpp"

#include <algorithm>

namespace sim {

TransmitterWiring::TransmitterWiring(chips::stm32f1::Chip& chip, Joystick& joystick, Ssd1306& panel, WireRecord& wires)
    : chip_(chip), joystick_(joystick), panel_(panel), wires_(wires) {
  // The chip is handed this object's address here and in the two lambdas, so the object must
  // outlive any callback the chip makes.
  chip_.set_pin_observer(this);
  chip_.spi().set_peer(this);
  chip_.adc().set_analog_input([this](int channel, SimTime sample_end) -> std::uint16_t {
    for (int axis = 0; axis < Joystick::kAxes; ++axis) {
      if (kStickChannels[static_cast<std::size_t>(axis)] == channel) return joystick_.raw(axis, sample_end);
    }
    return 0;  // nothing else on the board is an analog input
  });
  chip_.adc().set_conversion_started([this](int channel, SimTime at) {
    if (channel != kPassChannel) return;
    // Stored before the action runs, so an action that calls pass_of or pass_starts already sees
    // the new pass.
    pass_starts_.push_back(at);
    if (pass_start_) pass_start_();
  });
}

void TransmitterWiring::power_on() {
  wires_.clear();
  panel_.power_on();
  panel_.set_reset_line(false);
  pass_starts_.clear();
}

std::uint64_t TransmitterWiring::pass_of(SimTime at) const {
  // The binary search needs ascending start times. With starts at 100 and 250, time 99 gives 0,
  // 100 gives 1 and 250 gives 2.
  return static_cast<std::uint64_t>(std::upper_bound(pass_starts_.begin(), pass_starts_.end(), at) -
                                    pass_starts_.begin());
}

// Bytes still on SPI2 finish with the D/C and RES levels they started with.
void TransmitterWiring::pins_changing(int port) {
  if (port == kPanelPort) chip_.spi().advance(chip_.context().now());
}

void TransmitterWiring::pins_written(int port, std::uint16_t pins, bool level) {
  WireEvent& event = wires_.next_slot();
  event.at = chip_.context().now();
  event.kind = WireEvent::Kind::kPinWrite;
  event.port = static_cast<std::uint8_t>(port);
  event.pins = pins;
  event.level = level ? 1 : 0;
  wires_.added(event);
}

void TransmitterWiring::pins_changed(int port) {
  if (port == kPanelPort) panel_.set_reset_line(chip_.line_level(kPanelPort, kResetPin));
}

void TransmitterWiring::byte_started(SimTime) { dc_at_byte_start_ = chip_.line_level(kPanelPort, kDcPin) ? 1 : 0; }

// The panel samples D/C on the eighth clock of a byte.
void TransmitterWiring::fill_byte_event(WireEvent& event, std::uint8_t value, SimTime at, std::uint32_t sck_hz) const {
  event.at = at;
  event.kind = WireEvent::Kind::kSpiByte;
  event.value = value;
  event.dc = chip_.line_level(kPanelPort, kDcPin) ? 1 : 0;
  event.reset = chip_.line_level(kPanelPort, kResetPin) ? 1 : 0;
  event.sck_hz = sck_hz;
}

void TransmitterWiring::record_failed_byte(std::uint8_t value, std::uint8_t status) {
  WireEvent& event = wires_.next_slot();
  fill_byte_event(event, value, chip_.context().now(), chip_.spi_sck_hz());
  event.status = status;
  wires_.added(event);
}

void TransmitterWiring::byte_shifted(std::uint8_t value, SimTime start, std::uint32_t sck_hz) {
  WireEvent& event = wires_.next_slot();
  fill_byte_event(event, value, start, sck_hz);
  const bool data = event.dc != 0;
  // event.dc was read just now, at the end of the byte. The panel still gets the byte, interpreted
  // with this later level.
  if (event.dc != dc_at_byte_start_) chip_.context().note("D/C (PB12) changed while SPI2 was shifting a byte");
  wires_.added(event);
  panel_.receive(value, data);
}

}  // namespace sim
