// The SysTick timer of a Cortex-M3/M4 (ARMv7-M §B3.3): a 24-bit down
// counter clocked by the core clock or by the core clock divided by 8
// (CTRL.CLKSOURCE clear: the STM32's HCLK/8), reloading from LOAD when it
// reaches zero, setting COUNTFLAG there and, with TICKINT, requesting the
// SysTick exception.
//
// The counter is not stepped: it holds the value it had at an anchor cycle
// and works out where it stands from the cycles counted since, so a core
// can run millions of cycles between looks at it. Time is the core's cycle
// count (CoreLink::cycle_count), whatever the clock's rate.
#pragma once

#include <cstdint>
#include <limits>

namespace chips::cortex_m {

class SysTickTimer {
 public:
  static constexpr std::uint32_t kBase = 0xE000'E010;
  // Register offsets.
  static constexpr std::uint32_t kCtrl = 0x0, kLoad = 0x4, kVal = 0x8, kCalib = 0xC;
  // SYST_CSR
  static constexpr std::uint32_t kCtrlEnable = 1u << 0, kCtrlTickInt = 1u << 1, kCtrlClkSource = 1u << 2,
                                 kCtrlCountFlag = 1u << 16;
  static constexpr std::uint32_t kCtrlWritable = kCtrlEnable | kCtrlTickInt | kCtrlClkSource;
  // SYST_RVR and SYST_CVR hold 24 bits.
  static constexpr std::uint32_t kCounterMask = 0x00FF'FFFFu;
  // SYST_CALIB: SKEW set (TENMS is not exact); TENMS counts 10 ms of HCLK/8.
  static constexpr std::uint32_t kCalibSkew = 1u << 30;
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  void reset() { *this = SysTickTimer{}; }

  // The register at `offset` at cycle `now`, with all wraps up to `now`
  // already taken (wrap()). Reading CTRL clears COUNTFLAG.
  std::uint32_t read(std::uint32_t offset, std::uint64_t now, std::uint32_t core_hz);
  // Writes the bytes of `value` in `lanes` at cycle `now`, all wraps up to
  // `now` already taken. Any write to VAL clears the counter and COUNTFLAG.
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes, std::uint64_t now);

  // The cycle at which the counter next reaches zero; kNever when it is
  // stopped or would stop there (a reload of 0).
  std::uint64_t next_wrap() const;
  // The counter reaches zero at next_wrap(): COUNTFLAG sets and the next
  // period starts. True when TICKINT makes that an exception request.
  bool wrap();

  // VAL at cycle `now`.
  std::uint32_t value(std::uint64_t now) const;
  // One period in core cycles (reload + 1, times 8 on HCLK/8), 0 when stopped.
  std::uint64_t period_cycles() const;
  std::uint32_t ctrl() const { return ctrl_; }  // ENABLE, TICKINT and CLKSOURCE
  std::uint32_t load() const { return load_; }
  bool counting() const { return (ctrl_ & kCtrlEnable) != 0; }

 private:
  std::uint64_t divider() const { return (ctrl_ & kCtrlClkSource) != 0 ? 1 : 8; }

  std::uint32_t ctrl_ = 0;
  std::uint32_t load_ = 0;
  // Counting down from `anchor_value_` since cycle `anchor_`.
  std::uint64_t anchor_ = 0;
  std::uint32_t anchor_value_ = 0;
  bool countflag_ = false;
};

}  // namespace chips::cortex_m
