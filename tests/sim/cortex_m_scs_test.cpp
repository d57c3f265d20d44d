// The Cortex-M system control space model on its own, with a core that is
// only a cycle count and a set of masks: SysTick's counting, the NVIC's
// set/clear arrays and priorities, which exception is taken next, and the
// SCB's keyed, read-only and write-one-to-clear registers. Expected values
// are worked out by hand from the architecture's register descriptions.
#include "sim/chips/cortex_m/system_control.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using chips::cortex_m::Masks;
using chips::cortex_m::Nvic;
using chips::cortex_m::Scb;
using chips::cortex_m::SystemControl;
using chips::cortex_m::SysTickTimer;
namespace ex = chips::cortex_m::exceptions;

constexpr std::uint32_t kAll = 0xFFFF'FFFFu;
// Offsets in the space.
constexpr std::uint32_t kSysTick = SysTickTimer::kBase - SystemControl::kBase;
constexpr std::uint32_t kNvic = Nvic::kBase - SystemControl::kBase;
constexpr std::uint32_t kScb = Scb::kBase - SystemControl::kBase;

class Core final : public chips::cortex_m::CoreLink {
 public:
  std::uint64_t cycle_count() const override { return cycles; }
  std::uint32_t clock_hz() const override { return 72'000'000; }
  Masks masks() const override { return mask; }
  void exceptions_changed() override { ++exception_signals; }
  void systick_changed() override { ++systick_signals; }
  void system_reset_requested() override { reset_requested = true; }
  void note(const std::string& what) override { notes.push_back(what); }

  std::uint64_t cycles = 0;
  Masks mask;
  int exception_signals = 0;
  int systick_signals = 0;
  bool reset_requested = false;
  std::vector<std::string> notes;
};

// An STM32F103xB: 43 lines, 4 priority bits, no FPU.
const chips::Part kF103{
    .flash_size = 128 * 1024, .sram_size = 20 * 1024, .irq_lines = 43, .cpuid = 0x411F'C231u, .ccr_reset = 0x200u};

class ScsTest : public ::testing::Test {
 protected:
  std::uint32_t read(std::uint32_t offset) { return *scs_.read(offset); }
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes = kAll) {
    ASSERT_TRUE(scs_.write(offset, value, lanes)) << std::hex << offset;
  }
  // SysTick as the HAL sets it up: reload, counter cleared, then the control word.
  void start_systick(std::uint32_t reload, std::uint32_t ctrl) {
    write(kSysTick + SysTickTimer::kLoad, reload);
    write(kSysTick + SysTickTimer::kVal, 0);
    write(kSysTick + SysTickTimer::kCtrl, ctrl);
  }

  Core core_;
  SystemControl scs_{core_, kF103, false};
};

TEST_F(ScsTest, SysTickCountsDownFromTheReloadAndWrapsEveryPeriod) {
  core_.cycles = 100;
  // HCLK/8 (CLKSOURCE clear), TICKINT: 1000 counter steps of 8 cycles.
  start_systick(999, SysTickTimer::kCtrlEnable | SysTickTimer::kCtrlTickInt);
  EXPECT_EQ(scs_.systick().next_wrap(), 100u + 1000 * 8);
  EXPECT_EQ(scs_.systick().period_cycles(), 8000u);

  // The first step after the start loads the reload; each 8 cycles count one down.
  const struct {
    std::uint64_t cycle;
    std::uint32_t val;
  } kCases[] = {{100, 0}, {107, 0}, {108, 999}, {100 + 8 * 500, 500}, {100 + 8 * 999, 1}, {100 + 8 * 1001, 999}};
  for (const auto& c : kCases) {
    core_.cycles = c.cycle;
    EXPECT_EQ(read(kSysTick + SysTickTimer::kVal), c.val) << "cycle " << c.cycle;
  }
  // The wrap at 8100 pended the exception and set COUNTFLAG, which a read clears.
  EXPECT_TRUE(scs_.nvic().pending(ex::kSysTick));
  EXPECT_EQ(read(kSysTick + SysTickTimer::kCtrl), SysTickTimer::kCtrlCountFlag | 3u);
  EXPECT_EQ(read(kSysTick + SysTickTimer::kCtrl), 3u);
  EXPECT_EQ(scs_.systick().next_wrap(), 100u + 2 * 8000);

  // The core clock itself (CLKSOURCE set): a step a cycle. Enabling while
  // it counts keeps the count going; clearing VAL starts a full period.
  core_.cycles = 20'000;
  write(kSysTick + SysTickTimer::kVal, 0);
  write(kSysTick + SysTickTimer::kCtrl, SysTickTimer::kCtrlEnable | SysTickTimer::kCtrlClkSource);
  EXPECT_EQ(scs_.systick().next_wrap(), 21'000u);
  EXPECT_EQ(core_.systick_signals, 5);
}

TEST_F(ScsTest, SysTickStoppedHoldsItsValueAndReloadZeroStopsAtTheWrap) {
  start_systick(99, SysTickTimer::kCtrlEnable | SysTickTimer::kCtrlClkSource);
  core_.cycles = 41;  // 59 after the reload step
  write(kSysTick + SysTickTimer::kCtrl, SysTickTimer::kCtrlClkSource);
  EXPECT_EQ(scs_.systick().next_wrap(), SysTickTimer::kNever);
  core_.cycles = 1'000;
  EXPECT_EQ(read(kSysTick + SysTickTimer::kVal), 59u);
  write(kSysTick + SysTickTimer::kCtrl, SysTickTimer::kCtrlEnable | SysTickTimer::kCtrlClkSource);
  EXPECT_EQ(scs_.systick().next_wrap(), 1'059u) << "counting goes on from 59";
  EXPECT_FALSE(scs_.nvic().pending(ex::kSysTick)) << "no TICKINT";

  write(kSysTick + SysTickTimer::kLoad, 0);
  core_.cycles = 1'059;
  scs_.advance_systick();
  EXPECT_EQ(scs_.systick().next_wrap(), SysTickTimer::kNever) << "a reload of 0 stops the counter";
  // CALIB: SKEW, ten milliseconds of HCLK/8 less one.
  EXPECT_EQ(read(kSysTick + SysTickTimer::kCalib), SysTickTimer::kCalibSkew | 89'999u);
  EXPECT_EQ(read(kSysTick + SysTickTimer::kLoad), 0u);
}

TEST_F(ScsTest, NvicSetAndClearArraysAndPriorities) {
  write(kNvic + Nvic::kIser + 4, 1u << 5 | 1u << 10 | 1u << 12);  // lines 37, 42 and 44 (no such line)
  write(kNvic + Nvic::kIcer + 4, 1u << 5);
  EXPECT_EQ(read(kNvic + Nvic::kIser + 4), 1u << 10);
  EXPECT_EQ(read(kNvic + Nvic::kIcer + 4), 1u << 10) << "both views show the enables";
  write(kNvic + Nvic::kIspr, 1u << 3 | 1u << 6);
  write(kNvic + Nvic::kIcpr, 1u << 6);
  EXPECT_EQ(read(kNvic + Nvic::kIspr), 1u << 3);
  write(kNvic + 0xE00, 42);  // STIR
  EXPECT_TRUE(scs_.nvic().pending(ex::kFirstIrq + 42));
  EXPECT_EQ(core_.exception_signals, 5);

  // A byte store reaches one line's field; the low four bits are not implemented.
  write(kNvic + Nvic::kIpr + 8, 0xAB00'0000u, 0xFF00'0000u);
  write(kNvic + Nvic::kIpr + 8, 0x0000'005Fu, 0x0000'00FFu);
  EXPECT_EQ(read(kNvic + Nvic::kIpr + 8), 0xA000'0050u);
  EXPECT_EQ(scs_.nvic().priority(ex::kFirstIrq + 11), 0xA0u);

  // Registers the part does not have: two words of lines, eleven of priorities.
  EXPECT_FALSE(scs_.read(kNvic + Nvic::kIser + 8).has_value());
  EXPECT_FALSE(scs_.read(kNvic + Nvic::kIpr + 44).has_value());
  EXPECT_FALSE(scs_.write(kNvic + Nvic::kIpr + 44, 0, kAll));
  EXPECT_EQ(read(0x004), 1u) << "ICTR: lines in 32s, less one";
}

TEST_F(ScsTest, TheLowestPriorityValueIsTakenWhenItCanPreempt) {
  Nvic& nvic = scs_.nvic();
  write(kScb + Scb::kAircr, 0x05FA'0000u | 5u << 8);  // PRIGROUP 5: group bits 7:6, sub-priority 5:4
  write(kNvic + Nvic::kIser, 0xFu);
  nvic.set_priority(ex::kFirstIrq + 0, 0x70);
  nvic.set_priority(ex::kFirstIrq + 1, 0x50);
  nvic.set_priority(ex::kFirstIrq + 2, 0x50);
  nvic.set_priority(ex::kPendSv, 0x60);
  for (const int e : {ex::kFirstIrq + 0, ex::kFirstIrq + 2, ex::kFirstIrq + 1, ex::kPendSv}) nvic.set_pending(e, true);
  nvic.set_pending(ex::kFirstIrq + 5, true);  // not enabled

  // Group and sub-priority together, then the lower number.
  EXPECT_EQ(scs_.pending_to_take(), ex::kFirstIrq + 1);
  nvic.set_pending(ex::kFirstIrq + 1, false);
  EXPECT_EQ(scs_.pending_to_take(), ex::kFirstIrq + 2);

  // Running at 0x60 (group 0x40): 0x50 and 0x70 share the group and wait.
  nvic.activate(ex::kPendSv);
  nvic.set_pending(ex::kPendSv, false);
  EXPECT_EQ(scs_.execution_priority(), 0x40);
  EXPECT_EQ(scs_.pending_to_take(), 0);
  nvic.set_priority(ex::kFirstIrq + 3, 0x30);
  nvic.set_pending(ex::kFirstIrq + 3, true);
  EXPECT_EQ(scs_.pending_to_take(), ex::kFirstIrq + 3);
  EXPECT_EQ(read(kScb + Scb::kIcsr), (19u << Scb::kIcsrVectPendingShift) | Scb::kIcsrIsrPending | Scb::kIcsrRetToBase |
                                         static_cast<std::uint32_t>(ex::kPendSv));

  // The masks: BASEPRI at or below the group, PRIMASK all but NMI and HardFault.
  core_.mask.basepri = 0x30;
  EXPECT_EQ(scs_.pending_to_take(), 0);
  core_.mask = {.primask = true};
  EXPECT_EQ(scs_.pending_to_take(), 0);
  nvic.set_pending(ex::kNmi, true);
  EXPECT_EQ(scs_.pending_to_take(), ex::kNmi);
  core_.mask = {.faultmask = true};
  EXPECT_EQ(scs_.execution_priority(), -1);
  EXPECT_EQ(scs_.pending_to_take(), ex::kNmi);

  nvic.activate(ex::kNmi);
  nvic.deactivate();
  nvic.deactivate();
  EXPECT_EQ(nvic.running(), 0);
  EXPECT_EQ(nvic.taken(ex::kPendSv), 1u);
}

TEST_F(ScsTest, ScbKeyedReadOnlyAndWriteOneToClearRegisters) {
  EXPECT_EQ(read(kScb + Scb::kCpuid), 0x411F'C231u);
  write(kScb + Scb::kCpuid, 0);
  EXPECT_EQ(read(kScb + Scb::kCpuid), 0x411F'C231u);
  EXPECT_EQ(read(kScb + Scb::kCcr), 0x200u);

  // AIRCR: without the key, or with the key's half left out of the store, nothing changes.
  write(kScb + Scb::kAircr, 3u << 8 | Scb::kAircrSysResetReq);
  write(kScb + Scb::kAircr, 0x05FA'0000u | 3u << 8, 0xFFFFu);
  EXPECT_EQ(read(kScb + Scb::kAircr), 0xFA05'0000u);
  EXPECT_EQ(core_.notes.size(), 2u);
  write(kScb + Scb::kAircr, 0x05FA'0000u | 3u << 8 | Scb::kAircrSysResetReq);
  EXPECT_EQ(read(kScb + Scb::kAircr), 0xFA05'0300u);
  EXPECT_TRUE(core_.reset_requested);

  // CFSR: a byte store clears the bits it writes as one and no others.
  scs_.scb().record_fault(Scb::kCfsrPreciseErr | Scb::kCfsrUndefInstr);
  write(kScb + Scb::kCfsr, 0xFF00u, 0xFF00u);
  EXPECT_EQ(read(kScb + Scb::kCfsr), Scb::kCfsrUndefInstr);

  // ICSR sets and clears PendSV and SysTick; SHPR3 holds SysTick's priority.
  write(kScb + Scb::kIcsr, Scb::kIcsrPendSvSet | Scb::kIcsrPendStSet);
  write(kScb + Scb::kIcsr, Scb::kIcsrPendSvClr);
  EXPECT_FALSE(scs_.nvic().pending(ex::kPendSv));
  EXPECT_TRUE(scs_.nvic().pending(ex::kSysTick));
  write(kScb + Scb::kShpr3, 0xF0'00'00'00u, 0xFF00'0000u);
  EXPECT_EQ(scs_.nvic().priority(ex::kSysTick), 0xF0u);
  EXPECT_EQ(read(kScb + Scb::kShpr3), 0xF000'0000u);

  // The floating-point registers belong to the Cortex-M4 only.
  EXPECT_EQ(read(kScb + Scb::kCpacr), 0u);
  EXPECT_FALSE(scs_.read(kScb + Scb::kFpccr).has_value());
  Core m4_core;
  SystemControl m4(m4_core, kF103, true);
  EXPECT_EQ(*m4.read(kScb + Scb::kFpccr), Scb::kFpccrAspenLspen);
  EXPECT_TRUE(m4.write(kScb + Scb::kCpacr, kAll, kAll));
  EXPECT_TRUE(m4.scb().fpu_enabled());
  EXPECT_EQ(*m4.read(kScb + Scb::kCpacr), Scb::kCpacrFpFull);
}

}  // namespace
