// The STM32F411 clock model on its own: the system clock the PLL gives from
// the 16 MHz HSI, in whole hertz, for dividers M that do not divide 16 MHz.
// The expected values are floor(16 MHz x N / (M x P)), worked out by hand;
// dividing first (16 MHz / M, then x N / P) would lose up to N / P hertz.
#include "sim/chips/stm32f4/chip.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using chips::stm32f4::Rcc;
using sim::SimTime;

constexpr std::uint32_t kAll = 0xFFFF'FFFFu;

class Context final : public chips::ChipContext {
 public:
  Context() : ChipContext(&now_) {}
  void note(const std::string&) override {}
  void core_clock_changed(std::uint32_t) override {}
  void flash_timing_changed(const chips::FlashTiming&) override {}
  void raise_irq(int) override {}
  void lower_irq(int) override {}
  SimTime time_now() const override { return now_; }

  SimTime now_ = 0;
};

TEST(Stm32f4Rcc, PllSystemClockKeepsEveryHertzForAnyM) {
  struct Case {
    std::uint32_t m, n, p_field, hz;
  };
  const Case cases[] = {
      {7, 192, 1, 109'714'285},  // 3.072 GHz / 28; 16 MHz / 7 first gives 109 714 272
      {7, 100, 0, 114'285'714},  // 1.6 GHz / 14
      {13, 150, 2, 30'769'230},  // 2.4 GHz / 78
      {63, 432, 3, 13'714'285},  // 6.912 GHz / 504: the product needs more than 32 bits
      {16, 192, 0, 96'000'000},  // PLLCFGR's reset settings
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("M " + std::to_string(c.m) + " N " + std::to_string(c.n));
    Context context;
    chips::stm32f4::Chip chip(context);
    chip.power_on();
    Rcc& rcc = chip.rcc();
    // HSI source (PLLSRC clear), M bits 5:0, N bits 14:6, P bits 17:16.
    ASSERT_TRUE(rcc.write(Rcc::kPllcfgr, c.m | (c.n << 6) | (c.p_field << 16), kAll));
    ASSERT_TRUE(rcc.write(Rcc::kCr, rcc.read(Rcc::kCr).value_or(0) | Rcc::kPllOn, kAll));
    context.now_ += Rcc::kPllLock;
    ASSERT_TRUE(rcc.write(Rcc::kCfgr, 0b10u, kAll));  // SW: the PLL
    ASSERT_EQ(rcc.read(Rcc::kCfgr).value_or(0) & Rcc::kSwsMask, 0b10u << 2) << "the switch to the PLL is done";
    EXPECT_EQ(chip.clocks().sysclk, c.hz);
  }
}

}  // namespace
