// How the transmitter board wires its STM32F103 to the rest of the board:
// the two-axis stick on PB1 (ADC1 channel 9, axis 0) and PB0 (channel 8,
// axis 1); the SSD1306 panel on SPI2 (PB13 SCK, PB15 MOSI) with D/C on PB12
// and RES on PB14; every pin write and SPI byte into the wire record. The
// firmware's main loop samples channel 9 first, so each channel 9 conversion
// start opens a pass.
//
// Both ways of running the firmware (the ARM image on the emulated core, the
// chip backend on the host) compose the chip with the devices through this
// one class.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/chips/stm32f1/chip.hpp"
#include "sim/core/wire_record.hpp"
#include "sim/devices/joystick.hpp"
#include "sim/devices/ssd1306.hpp"

namespace sim {

class TransmitterWiring final : private chips::stm32f1::PinObserver, private chips::stm32f1::SpiPeer {
 public:
  static constexpr std::uint32_t kHseHz = 8'000'000;  // the crystal
  static constexpr int kPanelPort = 1;                // port B
  static constexpr int kDcPin = 12;                   // PB12: panel D/C, also SPI2_NSS
  static constexpr int kResetPin = 14;                // PB14: panel RES
  // The ADC1 channel of each stick axis.
  static constexpr std::array<int, Joystick::kAxes> kStickChannels{9, 8};
  static constexpr int kPassChannel = 9;  // the conversion each main-loop pass starts with

  TransmitterWiring(chips::stm32f1::Chip& chip, Joystick& joystick, Ssd1306& panel, WireRecord& wires);
  TransmitterWiring(const TransmitterWiring&) = delete;
  TransmitterWiring& operator=(const TransmitterWiring&) = delete;

  // The devices at power-on: the panel powered with RES held low, the wire
  // record and the pass starts cleared.
  void power_on();

  // Called at each pass start (the emulated core stops there to look at its
  // stop condition).
  void on_pass_start(std::function<void()> action) { pass_start_ = std::move(action); }
  // A transfer that failed before reaching the bus goes to the wire record
  // with its status and the line levels of the moment; the panel sees nothing.
  void record_failed_byte(std::uint8_t value, std::uint8_t status);
  // Passes started at or before `at`: 0 during bring-up, n during pass n.
  std::uint64_t pass_of(SimTime at) const;
  const std::vector<SimTime>& pass_starts() const { return pass_starts_; }

 private:
  void pins_changing(int port) override;
  void pins_written(int port, std::uint16_t pins, bool level) override;
  void pins_changed(int port) override;
  void byte_started(SimTime at) override;
  void byte_shifted(std::uint8_t value, SimTime start, std::uint32_t sck_hz) override;
  void fill_byte_event(WireEvent& event, std::uint8_t value, SimTime at, std::uint32_t sck_hz) const;

  chips::stm32f1::Chip& chip_;
  Joystick& joystick_;
  Ssd1306& panel_;
  WireRecord& wires_;
  std::function<void()> pass_start_;
  std::vector<SimTime> pass_starts_;
  std::uint8_t dc_at_byte_start_ = 0;
};

}  // namespace sim
