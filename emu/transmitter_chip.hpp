// The transmitter board emulated at register level: an STM32F103xB (Cortex-M3,
// 128 KiB flash, 20 KiB SRAM) with the 8 MHz crystal, the two-axis stick on
// PB1 (ADC1 channel 9, axis 0) and PB0 (channel 8, axis 1), and the SSD1306
// panel on SPI2 (PB13 SCK, PB15 MOSI) with D/C on PB12 and RES on PB14.
//
// The register models follow the reference manual: RCC with its oscillator
// ready bits and the clock tree, the flash interface, GPIO ports A to E,
// AFIO, ADC1 with its regular sequence, discontinuous mode and conversion
// timing, SPI2 with its shift timing, USART1 and PWR. They feed the same
// device models as the host simulator (sim::Joystick, sim::Ssd1306) and
// record the panel's wires in a sim::WireRecord the same way the host board
// does. Misuse the chip would punish (a peripheral accessed with its clock
// off, too few flash wait states, the D/C line changed while a byte is still
// on the wire) goes to the core's notes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "emu/cortex_m.hpp"
#include "emu/elf_image.hpp"
#include "sim/core/fault_plan.hpp"
#include "sim/core/wire_record.hpp"
#include "sim/devices/joystick.hpp"
#include "sim/devices/ssd1306.hpp"

namespace emu {

class TransmitterChip {
 public:
  static constexpr std::uint32_t kHseHz = 8'000'000;
  static constexpr std::uint32_t kHsiHz = 8'000'000;
  static constexpr SimTime kHseStartup = 2 * sim::kPicosPerMilli;
  static constexpr SimTime kPllLock = 200 * sim::kPicosPerMicro;
  static constexpr SimTime kAdcStabilisation = 1 * sim::kPicosPerMicro;
  static constexpr int kPorts = 5;  // A..E
  static constexpr int kUsart1Irq = 37;

  TransmitterChip();
  ~TransmitterChip();

  // Takes the image to run; false with a reason when it does not fit the part.
  bool load(const ElfImage& image, std::string* error);
  const ElfImage& image() const { return image_; }
  // Power-on: SRAM cleared, the stack painted, the image in flash, every
  // register at its reset value, the panel powered with RES held low, the
  // core out of reset at the vector table. The fault plan applies from here.
  void power_on();
  StopReason run_until(SimTime until, const std::function<bool()>& condition = {});

  CortexM& core() { return *core_; }
  const CortexM& core() const { return *core_; }
  SimTime now() const { return core_->now(); }
  sim::Ssd1306& panel() { return panel_; }
  const sim::Ssd1306& panel() const { return panel_; }
  sim::Joystick& joystick() { return joystick_; }
  sim::WireRecord& wires() { return wires_; }
  const sim::WireRecord& wires() const { return wires_; }
  // Device-level faults: the crystal that never starts, ADC conversions that
  // never end. The other entries of the plan are HAL-level and do not apply.
  sim::FaultPlan& faults() { return faults_; }

  struct Clocks {
    std::uint32_t sysclk = 0, hclk = 0, pclk1 = 0, pclk2 = 0, adcclk = 0;
  };
  Clocks clocks() const;
  std::uint32_t spi_sck_hz() const;
  // Conversions of an ADC channel started since power-on.
  std::uint64_t adc_conversions(int channel) const;
  // How long one conversion of `channel` takes at the sampling time and ADC
  // clock set now: sampling plus 12.5 ADC clocks.
  SimTime adc_conversion_time(int channel) const;
  // Channel 9 conversions (the start of each main-loop pass) started at or
  // before `at`: 0 during bring-up, n during pass n.
  std::uint64_t pass_of(SimTime at) const;
  // CNF and MODE of a pin as CRL/CRH hold them: (CNF << 2) | MODE.
  std::uint8_t pin_config(int port, int pin) const;
  bool pin_latch(int port, int pin) const;
  // The level the board sees: the latch of a push-pull output, else low.
  bool line_level(int port, int pin) const;
  std::uint32_t register_value(std::uint32_t address);  // a modelled register, as the core would read it
  std::uint32_t swj_cfg() const;
  std::uint32_t usart_baud() const;

  // Stack painted at power-on: [stack_bottom, stack_top).
  std::uint32_t stack_top() const { return stack_top_; }
  std::uint32_t stack_bottom() const { return stack_bottom_; }
  // Bytes of the painted stack that have been written since power-on.
  std::uint32_t stack_high_water() const;

  struct Models;

 private:
  friend struct Models;
  ElfImage image_;
  std::unique_ptr<CortexM> core_;
  std::unique_ptr<Models> models_;
  sim::Ssd1306 panel_;
  sim::Joystick joystick_;
  sim::WireRecord wires_;
  sim::FaultPlan faults_;
  std::uint32_t stack_top_ = 0;
  std::uint32_t stack_bottom_ = 0;
};

constexpr std::uint32_t kStackPaint = 0xDEADBEEFu;

}  // namespace emu
