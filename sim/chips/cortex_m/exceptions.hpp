// The exception numbers of an ARMv7-M core (Cortex-M3 and Cortex-M4): the
// system exceptions the architecture fixes, then one number per device
// interrupt line from 16 on. The vector table holds one word per number.
#pragma once

namespace chips::cortex_m {

// An inline namespace of their own, so that a core can take these names
// and no others (using namespace chips::cortex_m::exceptions).
inline namespace exceptions {

constexpr int kReset = 1, kNmi = 2, kHardFault = 3, kMemManage = 4, kBusFault = 5, kUsageFault = 6, kSvCall = 11,
              kDebugMonitor = 12, kPendSv = 14, kSysTick = 15, kFirstIrq = 16;

}  // namespace exceptions

// Room for every exception number the architecture allows: the 16 system
// numbers and up to 240 device lines.
constexpr int kMaxExceptions = 256;

}  // namespace chips::cortex_m
