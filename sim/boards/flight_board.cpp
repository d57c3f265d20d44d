#include "sim/boards/flight_board.hpp"

#include <array>

#include "sim/core/register_file.hpp"
#include "stm32f411xe.h"

namespace sim {
namespace {

constexpr std::uint32_t kRccCr = RCC_BASE + 0x00;
constexpr std::uint32_t kRccPllcfgr = RCC_BASE + 0x04;
constexpr std::uint32_t kRccCfgr = RCC_BASE + 0x08;
constexpr std::uint32_t kFlashAcr = FLASH_R_BASE + 0x00;
constexpr std::uint32_t kPwrCr = PWR_BASE + 0x00;
constexpr std::uint32_t kScbCpuid = 0xE000ED00u;
constexpr std::uint32_t kScbAircr = 0xE000ED0Cu;

constexpr std::array<std::uint8_t, 16> kAhbShift{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
constexpr std::array<std::uint8_t, 8> kApbShift{0, 0, 0, 0, 1, 2, 3, 4};

std::uint32_t reg(std::uint32_t address) { return RegisterFile::read(address); }
void set_reg(std::uint32_t address, std::uint32_t value) { RegisterFile::write(address, value); }

// GPIO reset values that differ from zero: the serial-wire and JTAG pins come
// up in their debug function (PA13..PA15, PB3, PB4).
struct GpioReset {
  std::uint32_t base, moder, ospeedr, pupdr;
};
constexpr std::array<GpioReset, 2> kGpioReset{{
    {GPIOA_BASE, 0xA8000000u, 0x0C000000u, 0x64000000u},
    {GPIOB_BASE, 0x00000280u, 0x000000C0u, 0x00000100u},
}};

}  // namespace

FlightBoard::FlightBoard() { power_on_direct(); }

FlightBoard::~FlightBoard() { power_off(); }

FlightBoard& FlightBoard::active() { return static_cast<FlightBoard&>(Machine::active()); }

void FlightBoard::reset_board() {
  set_reg(kRccCr, RCC_CR_HSION | RCC_CR_HSIRDY | (16u << RCC_CR_HSITRIM_Pos));
  set_reg(kRccPllcfgr, 0x24003010u);  // PLLM 16, PLLN 192, PLLP /2, PLLQ 4, source HSI
  set_reg(kRccCfgr, 0);
  set_reg(kFlashAcr, 0);
  set_reg(kPwrCr, 2u << PWR_CR_VOS_Pos);  // scale 2 after reset
  set_reg(kScbCpuid, 0x410FC241u);        // Cortex-M4 r0p1
  set_reg(kScbAircr, 0xFA050000u);
  for (const auto& port : kGpioReset) {
    set_reg(port.base + 0x00, port.moder);
    set_reg(port.base + 0x08, port.ospeedr);
    set_reg(port.base + 0x0C, port.pupdr);
  }
  pll_was_on_ = false;
  last_hclk_ = kHsiHz;
}

void FlightBoard::rcc_update() {
  std::uint32_t cr = reg(kRccCr);
  std::uint32_t cfgr = reg(kRccCfgr);
  cr = (cr & RCC_CR_HSION) ? (cr | RCC_CR_HSIRDY) : (cr & ~RCC_CR_HSIRDY);
  cr &= ~RCC_CR_HSERDY;  // no crystal: the HSE never becomes ready

  const bool pll_on = (cr & RCC_CR_PLLON) != 0;
  if (pll_on && !pll_was_on_) pll_on_since_ = now();
  pll_was_on_ = pll_on;
  const bool from_hse = (reg(kRccPllcfgr) & RCC_PLLCFGR_PLLSRC) != 0;
  const bool source_ready = from_hse ? false : (cr & RCC_CR_HSIRDY) != 0;
  const bool pll_ready = pll_on && source_ready && now() >= pll_on_since_ + kPllLock;
  cr = pll_ready ? (cr | RCC_CR_PLLRDY) : (cr & ~RCC_CR_PLLRDY);
  set_reg(kRccCr, cr);

  const std::uint32_t sw = cfgr & RCC_CFGR_SW_Msk;
  const bool ready = (sw == 0 && (cr & RCC_CR_HSIRDY)) || (sw == 2 && pll_ready);
  if (ready) cfgr = (cfgr & ~RCC_CFGR_SWS_Msk) | (sw << RCC_CFGR_SWS_Pos);
  set_reg(kRccCfgr, cfgr);

  const std::uint32_t hclk = clocks().hclk;
  if (hclk != last_hclk_) {
    last_hclk_ = hclk;
    core_clock_changed();
  }
}

std::uint32_t FlightBoard::sysclk_hz() const {
  const std::uint32_t cfgr = reg(kRccCfgr);
  switch ((cfgr & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos) {
    case 2: {
      const std::uint32_t pllcfgr = reg(kRccPllcfgr);
      const std::uint32_t m = (pllcfgr & RCC_PLLCFGR_PLLM_Msk) >> RCC_PLLCFGR_PLLM_Pos;
      const std::uint32_t n = (pllcfgr & RCC_PLLCFGR_PLLN_Msk) >> RCC_PLLCFGR_PLLN_Pos;
      const std::uint32_t p = 2 * (((pllcfgr & RCC_PLLCFGR_PLLP_Msk) >> RCC_PLLCFGR_PLLP_Pos) + 1);
      if (m == 0) return 0;
      return static_cast<std::uint32_t>(static_cast<std::uint64_t>(kHsiHz) / m * n / p);
    }
    default:
      return kHsiHz;
  }
}

FlightBoard::Clocks FlightBoard::clocks() const {
  const std::uint32_t cfgr = reg(kRccCfgr);
  Clocks c;
  c.sysclk = sysclk_hz();
  c.hclk = c.sysclk >> kAhbShift[(cfgr & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos];
  c.pclk1 = c.hclk >> kApbShift[(cfgr & RCC_CFGR_PPRE1_Msk) >> RCC_CFGR_PPRE1_Pos];
  c.pclk2 = c.hclk >> kApbShift[(cfgr & RCC_CFGR_PPRE2_Msk) >> RCC_CFGR_PPRE2_Pos];
  return c;
}

std::uint32_t FlightBoard::core_hz() const { return clocks().hclk; }

}  // namespace sim
