// The STM32F411 reset and clock control (RM0383 §6.3) on the flight board:
// the 16 MHz HSI ready at once after HSION (unless the context's fault plan
// says it never starts), no crystal fitted (HSERDY never sets), the main PLL locking
// after its lock time, the system clock switching once its source is ready,
// and the clock tree worked out whenever the registers that shape it change.
#pragma once

#include <cstdint>
#include <map>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/register_block.hpp"
#include "sim/chips/stm32f4/flash.hpp"

namespace chips::stm32f4 {

class Rcc final : public RegisterBlock {
 public:
  static constexpr std::uint32_t kBase = 0x4002'3800;
  static constexpr std::uint32_t kHsiHz = 16'000'000;
  static constexpr SimTime kPllLock = 100 * sim::kPicosPerMicro;

  // Register offsets.
  static constexpr std::uint32_t kCr = 0x00, kPllcfgr = 0x04, kCfgr = 0x08, kAhb1enr = 0x30, kAhb2enr = 0x34,
                                 kApb1enr = 0x40, kApb2enr = 0x44;
  // RCC_CR
  static constexpr std::uint32_t kHsiOn = 1u << 0, kHsiRdy = 1u << 1, kHseRdy = 1u << 17, kPllOn = 1u << 24,
                                 kPllRdy = 1u << 25;
  static constexpr std::uint32_t kCrReadOnly = 0x0A02'FF02u;  // ready bits and HSICAL
  static constexpr std::uint32_t kCrWritable = 0x050D'00F9u;
  // RCC_PLLCFGR
  static constexpr std::uint32_t kPllSrcHse = 1u << 22;
  static constexpr std::uint32_t kPllcfgrWritable = 0x0F43'7FFFu;
  // RCC_CFGR: SW in bits 1:0, SWS in 3:2, HPRE 7:4, PPRE1 12:10, PPRE2 15:13.
  static constexpr std::uint32_t kSwsMask = 0xCu;
  // Enable bits of the blocks this chip models.
  static constexpr std::uint32_t kAhb1GpioMask = 0x9Fu;  // GPIOA..E, GPIOH
  static constexpr std::uint32_t kApb1Pwr = 1u << 28;
  static constexpr std::uint32_t kApb2Syscfg = 1u << 14;

  struct Clocks {
    std::uint32_t sysclk = 0, hclk = 0, pclk1 = 0, pclk2 = 0;
    bool operator==(const Clocks&) const = default;
  };

  Rcc(ChipContext& context, const Flash& flash) : RegisterBlock("RCC", kBase), context_(context), flash_(flash) {}

  RegisterRead read(std::uint32_t offset) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;
  SimTime next_change() const override;

  void power_on();

  const Clocks& clocks() const { return clocks_; }
  bool ahb1_clock_on(std::uint32_t bit) const { return (ahb1enr_ & bit) != 0; }
  bool apb1_clock_on(std::uint32_t bit) const { return (apb1enr_ & bit) != 0; }
  bool apb2_clock_on(std::uint32_t bit) const { return (apb2enr_ & bit) != 0; }

 private:
  // Ready bits and the clock switch follow the oscillators.
  void update();
  Clocks work_out_clocks() const;

  ChipContext& context_;
  const Flash& flash_;
  std::uint32_t cr_ = 0, pllcfgr_ = 0, cfgr_ = 0, ahb1enr_ = 0, ahb2enr_ = 0, apb1enr_ = 0, apb2enr_ = 0;
  std::map<std::uint32_t, std::uint32_t> others_;  // reset, low-power enables, backup domain, spread spectrum
  SimTime pll_on_since_ = 0;
  Clocks clocks_;
};

}  // namespace chips::stm32f4
