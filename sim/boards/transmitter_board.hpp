// The simulated transmitter board: an STM32F103xB with its 8 MHz crystal, the
// two-axis stick on PB1 (ADC1 channel 9, axis 0) and PB0 (channel 8, axis 1),
// and the SSD1306 panel on SPI2 (PB13 clock, PB15 data) with D/C on PB12 and
// reset on PB14.
//
// It holds the hardware's state, which the host backend drives through the
// HAL's operations: the clock tree read from the RCC registers, with the
// start-up times of the crystal and the PLL; the GPIO pins; ADC1's regular
// sequence and conversion timing; SPI2's byte timing; USART1's settings; the
// flash interface. Peripherals whose bus clock is off ignore their accesses,
// as on the chip, and the board notes each such misuse.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/machine.hpp"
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

class TransmitterBoard : public Machine {
 public:
  static constexpr int kPorts = 5;  // A..E
  static constexpr int kPortA = 0, kPortB = 1, kPortC = 2, kPortD = 3;
  static constexpr std::uint32_t kHseHz = 8'000'000;
  static constexpr std::uint32_t kHsiHz = 8'000'000;
  static constexpr SimTime kHseStartup = 2 * kPicosPerMilli;  // crystal start-up
  static constexpr SimTime kPllLock = 200 * kPicosPerMicro;
  static constexpr SimTime kAdcStabilisation = 1 * kPicosPerMicro;  // after ADON from off

  TransmitterBoard();
  ~TransmitterBoard() override;

  static TransmitterBoard& active();

  Ssd1306& panel() { return panel_; }
  const Ssd1306& panel() const { return panel_; }
  Joystick& joystick() { return joystick_; }

  // --- clock tree ------------------------------------------------------
  struct Clocks {
    std::uint32_t sysclk = 0, hclk = 0, pclk1 = 0, pclk2 = 0, adcclk = 0;
  };
  // Follows the RCC registers: oscillators become ready after their start-up
  // times, the system clock switches once its source is ready.
  void rcc_update() override;
  Clocks clocks() const {
    if (clocks_known_ && *cfgr_ == clocks_cfgr_) return clocks_;
    return work_out_clocks();
  }
  bool apb2_clock_on(std::uint32_t enable_bit) const;
  bool apb1_clock_on(std::uint32_t enable_bit) const;

  // --- GPIO ------------------------------------------------------------
  void gpio_configure(int port, int pin, const PinConfig& config);
  void gpio_write(int port, std::uint16_t pins, bool high);
  bool gpio_latch(int port, int pin) const;
  const PinConfig& pin(int port, int pin) const;
  // The level the board sees on a pin: the latch when the pin drives, else
  // low (the panel's inputs have pull-downs on this board).
  bool line_level(int port, int pin) const;

  // --- ADC1 ------------------------------------------------------------
  struct AdcSetup {
    std::uint8_t ranks = 1;                      // regular sequence length
    std::array<std::uint8_t, 16> sequence{};     // channel of each rank
    std::array<std::uint8_t, 18> sample_time{};  // SMP field per channel
    bool discontinuous = false;
    std::uint8_t per_trigger = 1;  // ranks converted per start in discontinuous mode
    bool left_aligned = false;
  };
  AdcSetup& adc_setup() { return adc_setup_; }
  bool adc_powered() const { return adc_on_; }
  void adc_power(bool on);
  // Starts the conversion of the next rank of the sequence.
  void adc_software_start();
  bool adc_end_of_conversion();  // true once the started conversion has completed
  std::uint32_t adc_data() const { return adc_dr_; }
  // When the conversion in progress ends, or 0 when none will.
  SimTime adc_conversion_end() const { return adc_busy_ ? adc_done_at_ : 0; }
  // Conversions of a channel started since power-on.
  std::uint64_t adc_conversions(int channel) const { return adc_count_[static_cast<std::size_t>(channel)]; }
  // The same count where a run's budget can watch it (Budget::counter).
  const std::uint64_t* adc_conversion_counter(int channel) const {
    return &adc_count_[static_cast<std::size_t>(channel)];
  }
  int adc_next_rank() const { return adc_rank_; }

  // --- SPI2 ------------------------------------------------------------
  std::uint32_t spi_sck_hz() const;
  // Eight clocks of SCK: how long the bus is busy with one byte.
  SimTime spi_byte_time() const;
  std::uint32_t& spi_prescaler_bits() { return spi_br_; }
  bool spi_clocked() const;
  // Shifts one byte out to the panel, taking 8 SPI clocks.
  void spi_shift_out(std::uint8_t value);
  void spi_record_failure(std::uint8_t value, std::uint8_t status);
  std::uint64_t spi_transfer_index() const { return spi_transfers_; }
  void spi_count_transfer() { ++spi_transfers_; }

  // --- USART1 ----------------------------------------------------------
  std::uint32_t usart_baud = 0;
  std::uint64_t usart_irq_services = 0;

 protected:
  void reset_board() override;
  std::uint32_t core_hz() const override;

 private:
  std::uint32_t sysclk_hz() const;
  Clocks work_out_clocks() const;

  // The clock tree follows CFGR alone, and the firmware changes CFGR a few
  // times at start-up while every SPI byte and HAL call asks for a clock: the
  // tree is worked out again only when CFGR differs from the value it was
  // worked out for.
  const std::uint32_t* cfgr_;  // RCC_CFGR in the register file
  mutable std::uint32_t clocks_cfgr_ = 0;
  mutable bool clocks_known_ = false;
  mutable Clocks clocks_;
  // The time of one SPI byte at the SPI clock it was worked out for.
  mutable std::uint32_t spi_byte_hz_ = 0;
  mutable SimTime spi_byte_time_ = 0;

  Ssd1306 panel_;
  Joystick joystick_;

  SimTime hse_on_since_ = 0;
  bool hse_was_on_ = false;
  SimTime pll_on_since_ = 0;
  bool pll_was_on_ = false;
  std::uint32_t last_hclk_ = 0;

  std::array<std::array<PinConfig, 16>, kPorts> pins_{};
  std::array<std::uint16_t, kPorts> odr_{};

  AdcSetup adc_setup_;
  bool adc_on_ = false;
  SimTime adc_ready_at_ = 0;
  int adc_rank_ = 0;
  bool adc_busy_ = false;
  bool adc_stalled_ = false;
  SimTime adc_done_at_ = 0;
  std::uint8_t adc_channel_ = 0;
  std::uint32_t adc_dr_ = 0;
  SimTime adc_sample_end_ = 0;
  std::array<std::uint64_t, 18> adc_count_{};

  std::uint32_t spi_br_ = 0;
  std::uint64_t spi_transfers_ = 0;
};

}  // namespace sim
