/*
 * Keeps the count as an anchor cycle and the value held there, and derives VAL and the next wrap
 * from them on demand. The caller takes due wraps one at a time through wrap(), which moves the
 * anchor forward, before it reads or writes a register.
 */
#include "sim/chips/cortex_m/systick.hpp"

namespace chips::cortex_m {

std::uint32_t SysTickTimer::read(std::uint32_t offset, std::uint64_t now, std::uint32_t core_hz) {
  switch (offset) {
    case kCtrl: {
      const std::uint32_t ctrl = ctrl_ | (countflag_ ? kCtrlCountFlag : 0u);
      countflag_ = false;
      return ctrl;
    }
    case kLoad:
      return load_;
    case kVal:
      return value(now);
    default:  // kCalib
      // At 72 MHz this is 72,000,000 / 8 / 100 - 1 = 89,999.
      return kCalibSkew | ((core_hz / 8 / 100 - 1) & kCounterMask);
  }
}

void SysTickTimer::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes, std::uint64_t now) {
  const auto merged = [&](std::uint32_t old) { return (old & ~lanes) | (value & lanes); };
  switch (offset) {
    case kCtrl: {
      const std::uint32_t ctrl = merged(ctrl_) & kCtrlWritable;
      if ((ctrl & kCtrlEnable) != 0 && !counting()) {
        anchor_ = now;  // counting starts from the value VAL holds
      } else if ((ctrl & kCtrlEnable) == 0 && counting()) {
        // Freezes the count before ctrl_ changes, because value() needs the old enable bit and
        // divider.
        anchor_value_ = this->value(now);
      }
      ctrl_ = ctrl;
      return;
    }
    case kLoad:
      load_ = merged(load_) & kCounterMask;
      return;
    case kVal:
      anchor_ = now;
      anchor_value_ = 0;
      countflag_ = false;
      return;
    default:  // CALIB is read-only
      return;
  }
}

std::uint64_t SysTickTimer::next_wrap() const {
  if (!counting()) return kNever;
  std::uint64_t steps = anchor_value_;
  if (steps == 0) {
    if (load_ == 0) return kNever;  // a reload of 0 stops the counter at the wrap
    // From zero, one step reloads and LOAD more count down: LOAD 999 makes 1000 steps, or 8000
    // cycles at divider 8.
    steps = std::uint64_t{load_} + 1;
  }
  return anchor_ + steps * divider();
}

bool SysTickTimer::wrap() {
  // Anchors at the wrap's own cycle, not the caller's, so wraps taken late add no drift. Needs a
  // next_wrap() other than kNever.
  anchor_ = next_wrap();
  anchor_value_ = 0;
  countflag_ = true;
  return (ctrl_ & kCtrlTickInt) != 0;
}

std::uint32_t SysTickTimer::value(std::uint64_t now) const {
  if (!counting() || now < anchor_) return anchor_value_;
  const std::uint64_t steps = (now - anchor_) / divider();
  if (steps == 0) return anchor_value_;
  if (steps <= anchor_value_) return anchor_value_ - static_cast<std::uint32_t>(steps);
  if (load_ == 0) return 0;
  const std::uint64_t period = std::uint64_t{load_} + 1;
  // With LOAD 4 and an anchor value of 2, step 3 gives 0 and so VAL 4; step 7 gives 4 and so VAL
  // 0.
  const std::uint64_t into = (steps - anchor_value_ - 1) % period;  // steps since the reload
  return static_cast<std::uint32_t>(load_ - into);
}

std::uint64_t SysTickTimer::period_cycles() const {
  if (!counting()) return 0;
  return (std::uint64_t{load_} + 1) * divider();
}

}  // namespace chips::cortex_m
