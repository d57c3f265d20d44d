#include "sim/chips/stm32f1/rcc.hpp"

#include <algorithm>

#include "sim/chips/clock_tree.hpp"
#include "sim/chips/stm32f1/flash.hpp"

namespace chips::stm32f1 {

// By offset / 4: CR, CFGR, CIR, APB2RSTR, APB1RSTR, AHBENR, APB2ENR, APB1ENR,
// BDCR, CSR. At reset HSI runs (HSION, HSIRDY, HSITRIM 16), the SRAM and
// flash interface clocks are on, and the reset flags say power-on and pin.
// CR and CFGR are decoded by hand.
const RegisterWords<Rcc::kWords>::Layout Rcc::kLayout{
    .reset = {0x0000'0083, 0, 0, 0, 0, 0x14, 0, 0, 0, 0x0C00'0000},
    .writable = {0, 0, 0x0000'1F00, ~0u, ~0u, 0x0000'0557, 0x0038'FFFD, 0x3AFE'C9FF, ~0u, ~0u},
};

void Rcc::power_on() {
  regs_.reset();
  last_hclk_ = kHsiHz;
  clocks_ = work_out_clocks();
}

bool Rcc::hse_ready() const {
  return (regs_[kCr] & kHseOn) != 0 && !context_.crystal_missing() && context_.now() >= hse_on_since_ + kHseStartup;
}

Rcc::Clocks Rcc::work_out_clocks() const {
  Clocks c;
  switch ((regs_[kCfgr] & kSwsMask) >> 2) {
    case 1:
      c.sysclk = hse_hz_;
      break;
    case 2: {
      // PLLMUL 0b0000 multiplies by 2, each step by one more, up to 16 (§7.3.2).
      const std::uint32_t field = (regs_[kCfgr] >> 18) & 0xFu;
      const std::uint32_t mul = field >= 14 ? 16 : field + 2;
      std::uint32_t input = kHsiHz / 2;
      if ((regs_[kCfgr] & kPllSrcHse) != 0) input = (regs_[kCfgr] & kPllXtpre) != 0 ? hse_hz_ / 2 : hse_hz_;
      c.sysclk = input * mul;
      break;
    }
    default:
      c.sysclk = kHsiHz;
      break;
  }
  c.hclk = c.sysclk >> kAhbShift[(regs_[kCfgr] >> 4) & 0xFu];
  c.pclk1 = c.hclk >> kApbShift[(regs_[kCfgr] >> 8) & 7u];
  c.pclk2 = c.hclk >> kApbShift[(regs_[kCfgr] >> 11) & 7u];
  c.adcclk = c.pclk2 / (2 * (((regs_[kCfgr] >> 14) & 3u) + 1));  // ADCPRE: PCLK2 / 2, 4, 6 or 8
  return c;
}

void Rcc::update() {
  regs_[kCr] = (regs_[kCr] & kHsiOn) != 0 ? (regs_[kCr] | kHsiRdy) : (regs_[kCr] & ~kHsiRdy);
  regs_[kCr] = hse_ready() ? (regs_[kCr] | kHseRdy) : (regs_[kCr] & ~kHseRdy);
  const bool pll_on = (regs_[kCr] & kPllOn) != 0;
  const bool pll_input = (regs_[kCfgr] & kPllSrcHse) != 0 ? hse_ready() : (regs_[kCr] & kHsiRdy) != 0;
  const bool pll_ready = pll_on && pll_input && context_.now() >= pll_on_since_ + kPllLock;
  regs_[kCr] = pll_ready ? (regs_[kCr] | kPllRdy) : (regs_[kCr] & ~kPllRdy);
  const std::uint32_t sw = regs_[kCfgr] & kSwMask;
  const bool source_ready =
      (sw == 0 && (regs_[kCr] & kHsiRdy) != 0) || (sw == 1 && hse_ready()) || (sw == 2 && pll_ready);
  if (source_ready) regs_[kCfgr] = (regs_[kCfgr] & ~kSwsMask) | (sw << 2);
  clocks_ = work_out_clocks();
  if (clocks_.hclk == last_hclk_) return;
  last_hclk_ = clocks_.hclk;
  // Wait states the flash needs (§3.3.3): 0 up to 24 MHz, 1 up to 48 MHz, 2 above.
  const std::uint32_t latency = flash_.latency();
  const std::uint32_t needed = clocks_.sysclk > 48'000'000 ? 2 : clocks_.sysclk > 24'000'000 ? 1 : 0;
  if (latency < needed) {
    context_.note("flash latency " + std::to_string(latency) + " wait states too few for SYSCLK " +
                  std::to_string(clocks_.sysclk) + " Hz (needs " + std::to_string(needed) + ")");
  }
  context_.core_clock_changed(clocks_.hclk);
}

SimTime Rcc::next_change() const {
  SimTime next = kNever;
  if ((regs_[kCr] & kHseOn) != 0 && (regs_[kCr] & kHseRdy) == 0 && !context_.crystal_missing())
    next = hse_on_since_ + kHseStartup;
  const bool pll_input_ready =
      (regs_[kCfgr] & kPllSrcHse) != 0 ? (regs_[kCr] & kHseRdy) != 0 : (regs_[kCr] & kHsiRdy) != 0;
  if ((regs_[kCr] & kPllOn) != 0 && (regs_[kCr] & kPllRdy) == 0 && pll_input_ready)
    next = std::min(next, pll_on_since_ + kPllLock);
  return next;
}

RegisterRead Rcc::read(std::uint32_t offset) {
  update();
  if (offset > kCsr) return std::nullopt;
  return regs_[offset];
}

bool Rcc::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (offset > kCsr) return false;
  update();
  switch (offset) {
    case kCr: {
      const std::uint32_t v = merge(regs_[kCr], value, lanes);
      if ((v & kHseOn) != 0 && (regs_[kCr] & kHseOn) == 0) hse_on_since_ = context_.now();
      if ((v & kPllOn) != 0 && (regs_[kCr] & kPllOn) == 0) pll_on_since_ = context_.now();
      if ((v & kHseBypass) != (regs_[kCr] & kHseBypass) && (regs_[kCr] & kHseOn) != 0)
        context_.note("RCC_CR.HSEBYP written while HSEON is set");
      regs_[kCr] = (regs_[kCr] & kCrReadOnly) | (v & kCrWritable);
      break;
    }
    case kCfgr: {
      std::uint32_t v = merge(regs_[kCfgr], value, lanes);
      if ((regs_[kCr] & kPllOn) != 0 && ((v ^ regs_[kCfgr]) & kPllConfigMask) != 0) {
        // PLLSRC, PLLXTPRE and PLLMUL can only be written while the PLL is off.
        context_.note("RCC_CFGR PLL configuration written while PLLON is set: ignored");
        v = (v & ~kPllConfigMask) | (regs_[kCfgr] & kPllConfigMask);
      }
      regs_[kCfgr] = (regs_[kCfgr] & kSwsMask) | (v & kCfgrWritable);
      break;
    }
    default:
      regs_.write(offset, value, lanes);
      break;
  }
  update();
  return true;
}

}  // namespace chips::stm32f1
