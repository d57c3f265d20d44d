// The system control space of a Cortex-M3/M4 (0xE000E000, 4 KiB): SysTick,
// the NVIC and the SCB behind one register block, with the few registers
// of the space itself (ICTR, ACTLR). Both simulators put the same block on
// their bus: the emulated core maps it onto the engine's private peripheral
// bus, the host simulator serves the backend's accesses from it.
//
// It holds the registers and their behaviour: reset values, the
// write-one-to-set and -clear arrays, the AIRCR key, CPUID from the part,
// SysTick counting, and which exception would be taken next. What stays
// with each core: how its time is counted (CoreLink::cycle_count) and how an
// exception is entered and left.
#pragma once

#include <cstdint>

#include "sim/chips/cortex_m/core_link.hpp"
#include "sim/chips/cortex_m/exceptions.hpp"
#include "sim/chips/cortex_m/nvic.hpp"
#include "sim/chips/cortex_m/scb.hpp"
#include "sim/chips/cortex_m/systick.hpp"
#include "sim/chips/part.hpp"
#include "sim/chips/register_block.hpp"

namespace chips::cortex_m {

class SystemControl final : public RegisterBlock {
 public:
  static constexpr std::uint32_t kBase = 0xE000'E000;
  static constexpr std::uint32_t kSize = 0x1000;
  // Registers of the space itself.
  static constexpr std::uint32_t kIctr = 0x004, kActlr = 0x008;

  // The core of `part`; `fpu` for a Cortex-M4 with its floating-point unit.
  SystemControl(CoreLink& core, const Part& part, bool fpu, int priority_bits = 4);

  // Everything to its reset value.
  void reset();
  RegisterRead read(std::uint32_t offset) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

  SysTickTimer& systick() { return systick_; }
  const SysTickTimer& systick() const { return systick_; }
  Nvic& nvic() { return nvic_; }
  const Nvic& nvic() const { return nvic_; }
  Scb& scb() { return scb_; }
  const Scb& scb() const { return scb_; }

  // SysTick's wraps up to the core's cycle count: each sets COUNTFLAG and,
  // with TICKINT, pends the SysTick exception.
  void advance_systick() {
    const std::uint64_t now = core_.cycle_count();
    while (systick_.next_wrap() <= now) take_wrap();
  }
  // The one wrap at systick().next_wrap(), for a core that steps time from
  // wrap to wrap; true when it pended the exception.
  bool take_wrap();

  // Priorities with the core's PRIGROUP and masks.
  int group_priority(int e) const { return nvic_.group_priority(e, scb_.prigroup()); }
  int execution_priority() const { return nvic_.execution_priority(scb_.prigroup(), core_.masks()); }
  // The exception the core takes next, 0 when none can pre-empt.
  // Asks the core for its masks only when something is pending: a core that
  // looks before every stretch of code it runs mostly finds nothing.
  int pending_to_take() const {
    return nvic_.any_pending() ? nvic_.pending_to_take(scb_.prigroup(), core_.masks()) : 0;
  }

 private:
  CoreLink& core_;
  SysTickTimer systick_;
  Nvic nvic_;
  Scb scb_;
};

}  // namespace chips::cortex_m
