#include "sim/chips/stm32f1/rcc.hpp"

#include <algorithm>

#include "sim/chips/clock_tree.hpp"
#include "sim/chips/stm32f1/flash.hpp"

namespace chips::stm32f1 {

void Rcc::power_on() {
  cr_ = 0x0000'0083;  // HSION, HSIRDY, HSITRIM = 16
  cfgr_ = cir_ = apb2rstr_ = apb1rstr_ = apb2enr_ = apb1enr_ = bdcr_ = 0;
  ahbenr_ = 0x14;      // SRAM and FLITF clocks on
  csr_ = 0x0C00'0000;  // PORRSTF, PINRSTF
  last_hclk_ = kHsiHz;
  clocks_ = work_out_clocks();
}

bool Rcc::hse_ready() const {
  return (cr_ & kHseOn) != 0 && !(crystal_missing || (plan_ != nullptr && plan_->crystal_missing)) &&
         context_.now() >= hse_on_since_ + kHseStartup;
}

Rcc::Clocks Rcc::work_out_clocks() const {
  Clocks c;
  switch ((cfgr_ & kSwsMask) >> 2) {
    case 1:
      c.sysclk = hse_hz_;
      break;
    case 2: {
      // PLLMUL 0b0000 multiplies by 2, each step by one more, up to 16 (§7.3.2).
      const std::uint32_t field = (cfgr_ >> 18) & 0xFu;
      const std::uint32_t mul = field >= 14 ? 16 : field + 2;
      std::uint32_t input = kHsiHz / 2;
      if ((cfgr_ & kPllSrcHse) != 0) input = (cfgr_ & kPllXtpre) != 0 ? hse_hz_ / 2 : hse_hz_;
      c.sysclk = input * mul;
      break;
    }
    default:
      c.sysclk = kHsiHz;
      break;
  }
  c.hclk = c.sysclk >> kAhbShift[(cfgr_ >> 4) & 0xFu];
  c.pclk1 = c.hclk >> kApbShift[(cfgr_ >> 8) & 7u];
  c.pclk2 = c.hclk >> kApbShift[(cfgr_ >> 11) & 7u];
  c.adcclk = c.pclk2 / (2 * (((cfgr_ >> 14) & 3u) + 1));  // ADCPRE: PCLK2 / 2, 4, 6 or 8
  return c;
}

void Rcc::update() {
  cr_ = (cr_ & kHsiOn) != 0 ? (cr_ | kHsiRdy) : (cr_ & ~kHsiRdy);
  cr_ = hse_ready() ? (cr_ | kHseRdy) : (cr_ & ~kHseRdy);
  const bool pll_on = (cr_ & kPllOn) != 0;
  const bool pll_input = (cfgr_ & kPllSrcHse) != 0 ? hse_ready() : (cr_ & kHsiRdy) != 0;
  const bool pll_ready = pll_on && pll_input && context_.now() >= pll_on_since_ + kPllLock;
  cr_ = pll_ready ? (cr_ | kPllRdy) : (cr_ & ~kPllRdy);
  const std::uint32_t sw = cfgr_ & kSwMask;
  const bool source_ready = (sw == 0 && (cr_ & kHsiRdy) != 0) || (sw == 1 && hse_ready()) || (sw == 2 && pll_ready);
  if (source_ready) cfgr_ = (cfgr_ & ~kSwsMask) | (sw << 2);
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
  if ((cr_ & kHseOn) != 0 && (cr_ & kHseRdy) == 0 && !(crystal_missing || (plan_ != nullptr && plan_->crystal_missing)))
    next = hse_on_since_ + kHseStartup;
  const bool pll_input_ready = (cfgr_ & kPllSrcHse) != 0 ? (cr_ & kHseRdy) != 0 : (cr_ & kHsiRdy) != 0;
  if ((cr_ & kPllOn) != 0 && (cr_ & kPllRdy) == 0 && pll_input_ready) next = std::min(next, pll_on_since_ + kPllLock);
  return next;
}

RegisterRead Rcc::read(std::uint32_t offset) {
  update();
  switch (offset) {
    case kCr:
      return cr_;
    case kCfgr:
      return cfgr_;
    case kCir:
      return cir_;
    case kApb2rstr:
      return apb2rstr_;
    case kApb1rstr:
      return apb1rstr_;
    case kAhbenr:
      return ahbenr_;
    case kApb2enr:
      return apb2enr_;
    case kApb1enr:
      return apb1enr_;
    case kBdcr:
      return bdcr_;
    case kCsr:
      return csr_;
    default:
      return std::nullopt;
  }
}

bool Rcc::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  update();
  switch (offset) {
    case kCr: {
      const std::uint32_t v = merge(cr_, value, lanes);
      if ((v & kHseOn) != 0 && (cr_ & kHseOn) == 0) hse_on_since_ = context_.now();
      if ((v & kPllOn) != 0 && (cr_ & kPllOn) == 0) pll_on_since_ = context_.now();
      if ((v & kHseBypass) != (cr_ & kHseBypass) && (cr_ & kHseOn) != 0)
        context_.note("RCC_CR.HSEBYP written while HSEON is set");
      cr_ = (cr_ & kCrReadOnly) | (v & kCrWritable);
      break;
    }
    case kCfgr: {
      std::uint32_t v = merge(cfgr_, value, lanes);
      if ((cr_ & kPllOn) != 0 && ((v ^ cfgr_) & kPllConfigMask) != 0) {
        // PLLSRC, PLLXTPRE and PLLMUL can only be written while the PLL is off.
        context_.note("RCC_CFGR PLL configuration written while PLLON is set: ignored");
        v = (v & ~kPllConfigMask) | (cfgr_ & kPllConfigMask);
      }
      cfgr_ = (cfgr_ & kSwsMask) | (v & kCfgrWritable);
      break;
    }
    case kCir:
      cir_ = merge(cir_, value, lanes) & 0x0000'1F00u;
      break;
    case kApb2rstr:
      apb2rstr_ = merge(apb2rstr_, value, lanes);
      break;
    case kApb1rstr:
      apb1rstr_ = merge(apb1rstr_, value, lanes);
      break;
    case kAhbenr:
      ahbenr_ = merge(ahbenr_, value, lanes) & 0x0000'0557u;
      break;
    case kApb2enr:
      apb2enr_ = merge(apb2enr_, value, lanes) & 0x0038'FFFDu;
      break;
    case kApb1enr:
      apb1enr_ = merge(apb1enr_, value, lanes) & 0x3AFE'C9FFu;
      break;
    case kBdcr:
      bdcr_ = merge(bdcr_, value, lanes);
      break;
    case kCsr:
      csr_ = merge(csr_, value, lanes);
      break;
    default:
      return false;
  }
  update();
  return true;
}

}  // namespace chips::stm32f1
