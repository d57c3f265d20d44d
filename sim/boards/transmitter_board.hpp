// The simulated transmitter board on the host: an STM32F103xB with its 8 MHz
// crystal, the two-axis stick on PB1 (ADC1 channel 9, axis 0) and PB0
// (channel 8, axis 1), and the SSD1306 panel on SPI2 (PB13 clock, PB15 data)
// with D/C on PB12 and reset on PB14.
//
// The chip is the same register-level model the emulator runs the image on,
// wired to the same devices by the same board wiring; the firmware and its
// HAL backend reach it through the register seam. The board adds what a
// bench would show: pin set-ups decoded, the ADC's sequence, the clocks.
#pragma once

#include <array>
#include <cstdint>

#include "sim/boards/chip_board.hpp"
#include "sim/boards/transmitter_wiring.hpp"
#include "sim/chips/stm32f1/chip.hpp"
#include "sim/devices/joystick.hpp"
#include "sim/devices/ssd1306.hpp"

namespace sim {

enum class PinMode : std::uint8_t {
  kInputFloating,  // the reset state of every pin
  kInputPull,
  kAnalog,
  kOutputPushPull,
  kOutputOpenDrain,
  kAltPushPull,
  kAltOpenDrain,
};
enum class PinPull : std::uint8_t { kNone, kUp, kDown };
enum class PinSpeed : std::uint8_t { kNone, kLow2MHz, kMedium10MHz, kHigh50MHz };

struct PinConfig {
  PinMode mode = PinMode::kInputFloating;
  PinPull pull = PinPull::kNone;
  PinSpeed speed = PinSpeed::kNone;
  bool operator==(const PinConfig&) const = default;
};

const char* to_string(PinMode mode);

class TransmitterBoard : public ChipBoard<TransmitterBoard, chips::stm32f1::Chip> {
 public:
  static constexpr int kPorts = chips::stm32f1::Chip::kPorts;  // A..E
  static constexpr int kPortA = 0, kPortB = 1, kPortC = 2, kPortD = 3;
  static constexpr std::uint32_t kHseHz = TransmitterWiring::kHseHz;

  TransmitterBoard();
  ~TransmitterBoard() override;

  Ssd1306& panel() { return panel_; }
  const Ssd1306& panel() const { return panel_; }
  Joystick& joystick() { return joystick_; }
  chips::stm32f1::Chip& chip() { return chip_; }

  // --- GPIO ------------------------------------------------------------
  // A pin's set-up as CRL/CRH and ODR hold it.
  PinConfig pin(int port, int pin) const;
  bool gpio_latch(int port, int pin) const { return chip_.pin_latch(port, pin); }
  // The level the board sees on a pin: the latch when the pin drives, else
  // low (the panel's inputs have pull-downs on this board).
  bool line_level(int port, int pin) const { return chip_.line_level(port, pin); }

  // --- ADC1 ------------------------------------------------------------
  struct AdcSetup {
    std::uint8_t ranks = 1;                      // regular sequence length
    std::array<std::uint8_t, 16> sequence{};     // channel of each rank
    std::array<std::uint8_t, 18> sample_time{};  // SMP field per channel
  };
  AdcSetup adc_setup();
  bool adc_powered();
  // Conversions of a channel started since power-on.
  std::uint64_t adc_conversions(int channel) const { return chip_.adc_conversions(channel); }
  // The same count where a run's budget can watch it (Budget::counter).
  const std::uint64_t* adc_conversion_counter(int channel) const { return chip_.adc().conversion_counter(channel); }
  int adc_next_rank() const { return chip_.adc().next_rank(); }

  // --- SPI2 ------------------------------------------------------------
  std::uint32_t spi_sck_hz() const { return chip_.spi_sck_hz(); }
  // Bytes SPI2 began to shift since power-on.
  std::uint64_t spi_bytes_started() const { return chip_.spi().bytes_started(); }
  // A transfer that failed before reaching the bus, in the wire record.
  void spi_record_failure(std::uint8_t value, std::uint8_t status);
  // Lets more than `ticks` SysTick periods pass, as a wait that times out does.
  void wait_ticks(std::uint32_t ticks);

  // --- USART1 ----------------------------------------------------------
  std::uint32_t usart_baud() const { return chip_.usart_baud(); }

 private:
  void reset_devices() override;

  Ssd1306 panel_;
  Joystick joystick_;
  TransmitterWiring wiring_;
};

}  // namespace sim
