// What the system control space of a Cortex-M core needs from the core it
// sits in: the cycle count SysTick follows, the masks that set the
// execution priority, and the signals it sends back when software changes
// what may be taken. The emulated core and the host simulator each provide
// one; how time is counted and how an exception is entered stays theirs.
#pragma once

#include <cstdint>
#include <string>

namespace chips::cortex_m {

// The core's special registers that mask exceptions.
struct Masks {
  bool primask = false;      // only NMI and HardFault pre-empt
  bool faultmask = false;    // only NMI pre-empts
  std::uint8_t basepri = 0;  // 0: no masking by priority
};

class CoreLink {
 public:
  // Core clock cycles since power-on, on the count SysTick runs from.
  virtual std::uint64_t cycle_count() const = 0;
  // The core clock (HCLK) now; SysTick's calibration value follows it.
  virtual std::uint32_t clock_hz() const = 0;
  virtual Masks masks() const = 0;
  // Software changed pending, enable or priority state: an exception may
  // now be due.
  virtual void exceptions_changed() = 0;
  // Software reprogrammed SysTick: its next wrap moved.
  virtual void systick_changed() = 0;
  // AIRCR.SYSRESETREQ: software asked for a system reset.
  virtual void system_reset_requested() = 0;
  // Misuse the core would ignore, stamped with the time by the core.
  virtual void note(const std::string& what) = 0;

 protected:
  ~CoreLink() = default;
};

}  // namespace chips::cortex_m
