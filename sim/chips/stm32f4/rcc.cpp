#include "sim/chips/stm32f4/rcc.hpp"

#include <string>

#include "sim/chips/clock_tree.hpp"

namespace chips::stm32f4 {

void Rcc::power_on() {
  cr_ = 0x0000'0083;       // HSION, HSIRDY, HSITRIM = 16
  pllcfgr_ = 0x2400'3010;  // PLLM 16, PLLN 192, PLLP /2, PLLQ 4, source HSI
  cfgr_ = ahb1enr_ = ahb2enr_ = apb1enr_ = apb2enr_ = 0;
  others_ = {{0x0C, 0},           {0x10, 0},
             {0x14, 0},           {0x20, 0},
             {0x24, 0},           {0x50, 0x0061'900F},
             {0x54, 0x80},        {0x60, 0x10E2'C80F},
             {0x64, 0x0007'7930}, {0x70, 0},
             {0x74, 0x0E00'0000}, {0x80, 0},
             {0x84, 0x2400'3000}, {0x8C, 0}};
  clocks_ = work_out_clocks();
  update();
}

Rcc::Clocks Rcc::work_out_clocks() const {
  Clocks c;
  switch ((cfgr_ & kSwsMask) >> 2) {
    case 0:
      c.sysclk = kHsiHz;
      break;
    case 2: {
      // PLL output = input x N / M / P, in whole hertz.
      const std::uint32_t m = pllcfgr_ & 0x3Fu;
      const std::uint32_t n = (pllcfgr_ >> 6) & 0x1FFu;
      const std::uint32_t p = 2 * (((pllcfgr_ >> 16) & 3u) + 1);
      c.sysclk = m == 0 ? 0 : static_cast<std::uint32_t>(std::uint64_t{kHsiHz} * n / m / p);
      break;
    }
    default:
      c.sysclk = 0;  // no HSE fitted
      break;
  }
  c.hclk = c.sysclk >> kAhbShift[(cfgr_ >> 4) & 0xFu];
  c.pclk1 = c.hclk >> kApbShift[(cfgr_ >> 10) & 7u];
  c.pclk2 = c.hclk >> kApbShift[(cfgr_ >> 13) & 7u];
  return c;
}

void Rcc::update() {
  const bool hsi_ready = (cr_ & kHsiOn) != 0 && !context_.hsi_missing();
  cr_ = hsi_ready ? (cr_ | kHsiRdy) : (cr_ & ~kHsiRdy);
  cr_ &= ~kHseRdy;  // no crystal fitted
  const bool pll_input = (pllcfgr_ & kPllSrcHse) == 0 && hsi_ready;
  const bool pll_ready = (cr_ & kPllOn) != 0 && pll_input && context_.now() >= pll_on_since_ + kPllLock;
  cr_ = pll_ready ? (cr_ | kPllRdy) : (cr_ & ~kPllRdy);
  const std::uint32_t sw = cfgr_ & 3u;
  if ((sw == 0 && hsi_ready) || (sw == 2 && pll_ready)) cfgr_ = (cfgr_ & ~kSwsMask) | (sw << 2);

  const Clocks c = work_out_clocks();
  if (c == clocks_) return;
  const bool core_changed = c.hclk != clocks_.hclk;
  clocks_ = c;
  if (!core_changed) return;
  // Wait states the flash needs at 2.7..3.6 V (RM0383 Table 6).
  const std::uint32_t latency = flash_.latency();
  const std::uint32_t needed = c.hclk > 90'000'000 ? 3 : c.hclk > 64'000'000 ? 2 : c.hclk > 30'000'000 ? 1 : 0;
  if (latency < needed) {
    context_.note("flash latency " + std::to_string(latency) + " too low for HCLK " + std::to_string(c.hclk) + " Hz");
  }
  context_.core_clock_changed(c.hclk);
}

SimTime Rcc::next_change() const {
  const bool locking =
      (cr_ & kPllOn) != 0 && (cr_ & kPllRdy) == 0 && (cr_ & kHsiRdy) != 0 && (pllcfgr_ & kPllSrcHse) == 0;
  return locking ? pll_on_since_ + kPllLock : kNever;
}

RegisterRead Rcc::read(std::uint32_t offset) {
  update();
  switch (offset) {
    case kCr:
      return cr_;
    case kPllcfgr:
      return pllcfgr_;
    case kCfgr:
      return cfgr_;
    case kAhb1enr:
      return ahb1enr_;
    case kAhb2enr:
      return ahb2enr_;
    case kApb1enr:
      return apb1enr_;
    case kApb2enr:
      return apb2enr_;
    default: {
      const auto it = others_.find(offset);
      if (it == others_.end()) return std::nullopt;
      return it->second;
    }
  }
}

bool Rcc::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  update();
  switch (offset) {
    case kCr: {
      const std::uint32_t v = merge(cr_, value, lanes);
      if ((v & kPllOn) != 0 && (cr_ & kPllOn) == 0) pll_on_since_ = context_.now();
      cr_ = (cr_ & kCrReadOnly) | (v & kCrWritable);
      break;
    }
    case kPllcfgr: {
      std::uint32_t v = merge(pllcfgr_, value, lanes);
      if ((cr_ & kPllOn) != 0 && v != pllcfgr_) {
        context_.note("RCC_PLLCFGR written while the PLL is on: ignored");
        v = pllcfgr_;
      }
      pllcfgr_ = v & kPllcfgrWritable;
      break;
    }
    case kCfgr:
      cfgr_ = (cfgr_ & kSwsMask) | (merge(cfgr_, value, lanes) & 0xFFFF'FCF3u);
      break;
    case kAhb1enr:
      ahb1enr_ = merge(ahb1enr_, value, lanes) & 0x0060'109Fu;
      break;
    case kAhb2enr:
      ahb2enr_ = merge(ahb2enr_, value, lanes) & 0x80u;
      break;
    case kApb1enr:
      apb1enr_ = merge(apb1enr_, value, lanes) & 0x10E2'C80Fu;
      break;
    case kApb2enr:
      apb2enr_ = merge(apb2enr_, value, lanes) & 0x0017'7931u;
      break;
    default: {
      const auto it = others_.find(offset);
      if (it == others_.end()) return false;
      it->second = merge(it->second, value, lanes);
      break;
    }
  }
  update();
  return true;
}

}  // namespace chips::stm32f4
