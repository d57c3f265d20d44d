// The transmitter board emulated at register level: an STM32F103xB (Cortex-M3,
// 128 KiB flash, 20 KiB SRAM) with the 8 MHz crystal, the two-axis stick on
// PB1 (ADC1 channel 9, axis 0) and PB0 (channel 8, axis 1), and the SSD1306
// panel on SPI2 (PB13 SCK, PB15 MOSI) with D/C on PB12 and RES on PB14.
//
// The emulated core runs the image; the chip's register models
// (chips::stm32f1::Chip) sit on its bus, and the board's wiring
// (sim::TransmitterWiring) connects them to the same device models as the
// host simulator (sim::Joystick, sim::Ssd1306) and records the panel's wires
// in a sim::WireRecord the same way. Misuse the chip would punish (a
// peripheral accessed with its clock off, too few flash wait states, the D/C
// line changed while a byte is still on the wire) goes to the core's notes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "emu/cortex_m.hpp"
#include "emu/elf_image.hpp"
#include "emu/emulated_chip.hpp"
#include "sim/boards/transmitter_wiring.hpp"
#include "sim/chips/stm32f1/chip.hpp"
#include "sim/core/fault_plan.hpp"
#include "sim/core/wire_record.hpp"
#include "sim/devices/joystick.hpp"
#include "sim/devices/ssd1306.hpp"

namespace emu {

class TransmitterChip : public EmulatedChip<chips::stm32f1::Chip> {
 public:
  static constexpr std::uint32_t kHseHz = sim::TransmitterWiring::kHseHz;
  static constexpr std::uint32_t kHsiHz = chips::stm32f1::Rcc::kHsiHz;
  static constexpr SimTime kHseStartup = chips::stm32f1::Rcc::kHseStartup;
  static constexpr SimTime kPllLock = chips::stm32f1::Rcc::kPllLock;
  static constexpr SimTime kAdcStabilisation = chips::stm32f1::Adc::kStabilisation;
  static constexpr int kPorts = chips::stm32f1::Chip::kPorts;
  static constexpr int kUsart1Irq = chips::stm32f1::Usart::kIrq;

  TransmitterChip();
  // Power-on: SRAM cleared, the stack painted, the image in flash, every
  // register at its reset value, the panel powered with RES held low, the
  // core out of reset at the vector table. The fault plan applies from here.
  void power_on();
  StopReason run_until(SimTime until, const std::function<bool()>& condition = {});

  sim::Ssd1306& panel() { return panel_; }
  const sim::Ssd1306& panel() const { return panel_; }
  sim::Joystick& joystick() { return joystick_; }
  sim::WireRecord& wires() { return wires_; }
  const sim::WireRecord& wires() const { return wires_; }
  // Device-level faults: the crystal that never starts, ADC conversions that
  // never end, SPI2's clock that stops. The models ask the core's plan as it
  // stands.
  sim::FaultPlan& faults() { return core_->fault_plan(); }

  // The board's wiring around the chip's register models.
  sim::TransmitterWiring& wiring() { return *wiring_; }

  using Clocks = chips::stm32f1::Chip::Clocks;
  std::uint32_t spi_sck_hz() const { return chip_->spi_sck_hz(); }
  // Conversions of an ADC channel started since power-on.
  std::uint64_t adc_conversions(int channel) const { return chip_->adc_conversions(channel); }
  // Bytes SPI2 began to shift since power-on.
  std::uint64_t spi_bytes_started() const { return chip_->spi().bytes_started(); }
  // How long one conversion of `channel` takes at the sampling time and ADC
  // clock set now: sampling plus 12.5 ADC clocks.
  SimTime adc_conversion_time(int channel) const { return chip_->adc_conversion_time(channel); }
  // Main-loop passes (each starts with a channel 9 conversion) started at or
  // before `at`: 0 during bring-up, n during pass n.
  std::uint64_t pass_of(SimTime at) const { return wiring_->pass_of(at); }
  // CNF and MODE of a pin as CRL/CRH hold them: (CNF << 2) | MODE.
  std::uint8_t pin_config(int port, int pin) const { return chip_->pin_config(port, pin); }
  bool pin_latch(int port, int pin) const { return chip_->pin_latch(port, pin); }
  // The level the board sees: the latch of a push-pull output, else low.
  bool line_level(int port, int pin) const { return chip_->line_level(port, pin); }
  // A modelled register, as the core would read it.
  std::uint32_t register_value(std::uint32_t address);
  std::uint32_t swj_cfg() const { return chip_->swj_cfg(); }
  std::uint32_t usart_baud() const { return chip_->usart_baud(); }

 private:
  sim::Ssd1306 panel_;
  sim::Joystick joystick_;
  sim::WireRecord wires_;
  std::unique_ptr<sim::TransmitterWiring> wiring_;
};

}  // namespace emu
