/*
 * Decodes an offset in the system control space and passes the access on with the offset taken
 * from the target block's own base. SysTick accesses first take the timer's wraps up to the core's
 * cycle count, which may pend an exception in the NVIC. After a SysTick or NVIC write the core is
 * told, so it can look again at what comes next.
 */
#include "sim/chips/cortex_m/system_control.hpp"

namespace chips::cortex_m {
namespace {

// Where each block sits in the space.
constexpr std::uint32_t kSysTickAt = SysTickTimer::kBase - SystemControl::kBase;
constexpr std::uint32_t kSysTickSize = 0x10;
constexpr std::uint32_t kNvicAt = Nvic::kBase - SystemControl::kBase;
constexpr std::uint32_t kNvicSize = Nvic::kStir + 4;
constexpr std::uint32_t kScbAt = Scb::kBase - SystemControl::kBase;
constexpr std::uint32_t kScbSize = Scb::kMvfr1 + 4;

// Unsigned subtraction checks both ends at once: for SysTick at 0x10, offset 0x08 gives
// 0xFFFFFFF8, which is not below the size.
bool within(std::uint32_t offset, std::uint32_t at, std::uint32_t size) { return offset - at < size; }

}  // namespace

SystemControl::SystemControl(CoreLink& core, const Part& part, bool fpu, int priority_bits)
    : RegisterBlock("SCS", kBase, kSize),
      core_(core),
      nvic_(part.irq_lines, priority_bits),
      scb_(nvic_, core, Scb::Identity{.cpuid = part.cpuid, .ccr_reset = part.ccr_reset, .fpu = fpu}) {}

void SystemControl::reset() {
  systick_.reset();
  nvic_.reset();
  scb_.reset();
}

bool SystemControl::take_wrap() {
  const bool request = systick_.wrap();
  if (request) nvic_.set_pending(kSysTick, true);
  return request;
}

RegisterRead SystemControl::read(std::uint32_t offset) {
  if (within(offset, kSysTickAt, kSysTickSize)) {
    advance_systick();
    return systick_.read(offset - kSysTickAt, core_.cycle_count(), core_.clock_hz());
  }
  // The SCB's window overlaps the NVIC's (STIR lies beyond it): the SCB's first.
  if (within(offset, kScbAt, kScbSize)) {
    // The test is for presence, not value: an SCB register reading 0 still returns here, and only
    // an absent one falls through to the NVIC.
    if (const RegisterRead value = scb_.read(offset - kScbAt)) return value;
  }
  if (within(offset, kNvicAt, kNvicSize)) return nvic_.read(offset - kNvicAt);
  switch (offset) {
    case kIctr:
      // For example, 43 lines give 74 / 32 - 1 = 1.
      return static_cast<std::uint32_t>(nvic_.irq_lines() + 31) / 32 - 1;  // INTLINESNUM: lines in 32s, less one
    case kActlr:
      return 0u;
    default:
      return std::nullopt;
  }
}

bool SystemControl::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (within(offset, kSysTickAt, kSysTickSize)) {
    // Wraps already due belong to the old settings, so they are taken before the write changes
    // LOAD or CTRL.
    advance_systick();
    systick_.write(offset - kSysTickAt, value, lanes, core_.cycle_count());
    core_.systick_changed();
    return true;
  }
  if (within(offset, kScbAt, kScbSize) && scb_.write(offset - kScbAt, value, lanes)) return true;
  if (within(offset, kNvicAt, kNvicSize)) {
    if (!nvic_.write(offset - kNvicAt, value, lanes)) return false;
    core_.exceptions_changed();
    return true;
  }
  return offset == kIctr || offset == kActlr;  // read-only, and no behaviour to control
}

}  // namespace chips::cortex_m
