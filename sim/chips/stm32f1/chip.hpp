// The STM32F103xB's peripherals as the transmitter board uses them: RCC with
// the clock tree, the flash interface, GPIO ports A to E, AFIO, ADC1, SPI2,
// USART1 and PWR. The chip composes the register models and wires them to
// each other (bus clock gates, the clock tree, the pins behind ADC inputs
// and SPI2's NSS); a board wires its devices to the hooks the models offer.
// The emulator attaches the blocks to its bus, and the host simulator
// reaches them through the register seam.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/part.hpp"
#include "sim/chips/stm32f1/adc.hpp"
#include "sim/chips/stm32f1/afio.hpp"
#include "sim/chips/stm32f1/flash.hpp"
#include "sim/chips/stm32f1/gpio.hpp"
#include "sim/chips/stm32f1/pwr.hpp"
#include "sim/chips/stm32f1/rcc.hpp"
#include "sim/chips/stm32f1/spi.hpp"
#include "sim/chips/stm32f1/usart.hpp"

namespace chips::stm32f1 {

class Chip {
 public:
  // 128 KiB flash, 20 KiB SRAM, 43 interrupt lines; a Cortex-M3 r1p1,
  // whose CCR resets with STKALIGN clear.
  static constexpr Part kPart{.flash_size = 128 * 1024, .sram_size = 20 * 1024, .irq_lines = 43, .cpuid = 0x411F'C231u};
  static constexpr int kPorts = 5;  // A..E

  // `hse_hz`: the board's crystal.
  Chip(ChipContext& context, std::uint32_t hse_hz);
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  // Every register at its reset value; the core runs from the HSI.
  void power_on();

  ChipContext& context() const { return context_; }
  // In the order the emulator attaches them to its bus.
  const std::vector<RegisterBlock*>& blocks() const { return blocks_; }

  Rcc& rcc() { return rcc_; }
  Flash& flash() { return flash_; }
  Gpio& gpio(int port) { return gpio_[static_cast<std::size_t>(port)]; }
  const Gpio& gpio(int port) const { return gpio_[static_cast<std::size_t>(port)]; }
  Afio& afio() { return afio_; }
  Adc& adc() { return adc_; }
  const Adc& adc() const { return adc_; }
  Spi& spi() { return spi_; }
  const Spi& spi() const { return spi_; }
  Usart& usart() { return usart_; }
  Pwr& pwr() { return pwr_; }

  // The board's hooks on every port's pins.
  void set_pin_observer(PinObserver* observer);

  using Clocks = Rcc::Clocks;
  const Clocks& clocks() const { return rcc_.clocks(); }
  std::uint32_t spi_sck_hz() const { return spi_.sck_hz(); }
  // Conversions of an ADC channel started since power-on.
  std::uint64_t adc_conversions(int channel) const { return adc_.conversions(channel); }
  // How long one conversion of `channel` takes at the sampling time and ADC
  // clock set now: sampling plus 12.5 ADC clocks.
  SimTime adc_conversion_time(int channel) const { return adc_.conversion_time(channel); }
  // CNF and MODE of a pin as CRL/CRH hold them: (CNF << 2) | MODE.
  std::uint8_t pin_config(int port, int pin) const { return gpio(port).config(pin); }
  bool pin_latch(int port, int pin) const { return gpio(port).latch(pin); }
  // The level the board sees: the latch of a push-pull output, else low.
  bool line_level(int port, int pin) const { return gpio(port).drives_high(pin); }
  // A modelled register, as the core would read it (0 where none is).
  std::uint32_t register_value(std::uint32_t address);
  std::uint32_t swj_cfg() const { return afio_.swj_cfg(); }
  // The baud rate USART1's BRR gives from PCLK2 (0 while BRR is 0).
  std::uint32_t usart_baud() const;

 private:
  ChipContext& context_;
  NoteOnce notes_;
  Flash flash_;
  Rcc rcc_;
  std::array<Gpio, kPorts> gpio_;
  Afio afio_;
  Adc adc_;
  Spi spi_;
  Usart usart_;
  Pwr pwr_;
  std::vector<RegisterBlock*> blocks_;
};

}  // namespace chips::stm32f1
