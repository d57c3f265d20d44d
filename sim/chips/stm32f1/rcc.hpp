// The STM32F103 reset and clock control (RM0008 §7.3): the 8 MHz HSI ready
// at once, the crystal oscillator (HSE) ready after its start-up time unless
// the board's crystal never starts, the PLL locking after its lock time, the
// system clock switching once its source is ready, and the clock tree worked
// out whenever the registers that shape it change. The enable registers gate
// the other blocks' bus clocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/register_block.hpp"

namespace chips::stm32f1 {

class Flash;

class Rcc final : public RegisterBlock {
 public:
  static constexpr std::uint32_t kBase = 0x4002'1000;
  static constexpr std::uint32_t kHsiHz = 8'000'000;
  static constexpr SimTime kHseStartup = 2 * sim::kPicosPerMilli;  // crystal start-up
  static constexpr SimTime kPllLock = 200 * sim::kPicosPerMicro;

  // Register offsets (RM0008 §7.3.1 to §7.3.10).
  static constexpr std::uint32_t kCr = 0x00, kCfgr = 0x04, kCir = 0x08, kApb2rstr = 0x0C, kApb1rstr = 0x10,
                                 kAhbenr = 0x14, kApb2enr = 0x18, kApb1enr = 0x1C, kBdcr = 0x20, kCsr = 0x24;
  // RCC_CR (§7.3.1)
  static constexpr std::uint32_t kHsiOn = 1u << 0, kHsiRdy = 1u << 1, kHseOn = 1u << 16, kHseRdy = 1u << 17,
                                 kHseBypass = 1u << 18, kPllOn = 1u << 24, kPllRdy = 1u << 25;
  static constexpr std::uint32_t kCrReadOnly = 0x0202'FF02u;  // ready bits and HSICAL
  static constexpr std::uint32_t kCrWritable = 0x010D'00F9u;
  // RCC_CFGR (§7.3.2): SW 1:0, SWS 3:2, HPRE 7:4, PPRE1 10:8, PPRE2 13:11,
  // ADCPRE 15:14, PLLSRC 16, PLLXTPRE 17, PLLMUL 21:18.
  static constexpr std::uint32_t kSwMask = 0x3u, kSwsMask = 0xCu;
  static constexpr std::uint32_t kPllSrcHse = 1u << 16, kPllXtpre = 1u << 17;
  static constexpr std::uint32_t kPllConfigMask = 0x003F'0000u;  // PLLSRC, PLLXTPRE, PLLMUL
  static constexpr std::uint32_t kCfgrWritable = 0x077F'FFF3u;
  // Enable bits of the blocks this chip models (§7.3.7, §7.3.8).
  static constexpr std::uint32_t kApb2Afio = 1u << 0;
  static constexpr std::uint32_t kApb2IopA = 1u << 2;  // IOPB..IOPE follow
  static constexpr std::uint32_t kApb2Adc1 = 1u << 9;
  static constexpr std::uint32_t kApb2Usart1 = 1u << 14;
  static constexpr std::uint32_t kApb1Spi2 = 1u << 14;
  static constexpr std::uint32_t kApb1Pwr = 1u << 28;

  struct Clocks {
    std::uint32_t sysclk = 0, hclk = 0, pclk1 = 0, pclk2 = 0, adcclk = 0;
    bool operator==(const Clocks&) const = default;
  };

  // `hse_hz`: the board's crystal.
  Rcc(ChipContext& context, const Flash& flash, std::uint32_t hse_hz)
      : RegisterBlock("RCC", kBase), context_(context), flash_(flash), hse_hz_(hse_hz), clocks_(work_out_clocks()) {}

  RegisterRead read(std::uint32_t offset) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;
  // The crystal becoming ready, the PLL locking.
  SimTime next_change() const override;

  // Every register at its reset value: the core runs from the HSI. When the
  // context says the crystal is missing, HSERDY stays clear.
  void power_on();

  const Clocks& clocks() const { return clocks_; }
  bool apb1_clock_on(std::uint32_t bit) const { return (regs_[kApb1enr] & bit) != 0; }
  bool apb2_clock_on(std::uint32_t bit) const { return (regs_[kApb2enr] & bit) != 0; }

 private:
  bool hse_ready() const;
  // Ready bits and the clock switch follow the oscillators.
  void update();
  Clocks work_out_clocks() const;

  ChipContext& context_;
  const Flash& flash_;
  std::uint32_t hse_hz_;
  static constexpr std::size_t kWords = kCsr / 4 + 1;
  static const RegisterWords<kWords>::Layout kLayout;
  RegisterWords<kWords> regs_{kLayout};
  SimTime hse_on_since_ = 0, pll_on_since_ = 0;
  std::uint32_t last_hclk_ = kHsiHz;  // the core clock last reported to the core
  Clocks clocks_;
};

[[gnu::cold, gnu::noinline]] inline void note_unclocked(NoteOnce& notes, const char* block) {
  notes(std::string("access to ") + block + " with its peripheral clock off");
}

// A block behind an enable bit: with its clock off it reads 0 and ignores
// writes, as on the chip, and the misuse is noted once. Every access of a
// block asks, so only the note is out of line.
inline bool bus_clocked(NoteOnce& notes, const char* block, bool on) {
  if (!on) [[unlikely]]
    note_unclocked(notes, block);
  return on;
}

}  // namespace chips::stm32f1
