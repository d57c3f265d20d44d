/*
 * Decodes reads and writes of the system control block. Registers with behaviour of their own are
 * handled in a switch first; the others fall through to plain stored words with a write mask per
 * register. Pending, active and priority state is not held here but read from and written to the
 * NVIC. Writes that can change which exception is due update that state first and then call the
 * core's exceptions_changed, so the core decides on the new values.
 */
#include "sim/chips/cortex_m/scb.hpp"

#include <array>

namespace chips::cortex_m {
namespace {

// The SHCSR bit that shows each system exception active.
struct ActiveBit {
  int exception;
  std::uint32_t bit;
};
constexpr std::array<ActiveBit, 6> kShcsrActive{{
    {kMemManage, 1u << 0},
    {kBusFault, 1u << 1},
    {kUsageFault, 1u << 3},
    {kSvCall, 1u << 7},
    {kPendSv, 1u << 10},
    {kSysTick, 1u << 11},
}};

}  // namespace

// Words not named here keep a zero reset value and a zero write mask. CFSR and HFSR are among them
// because write() clears their bits itself and the core sets them through the fault methods.
RegisterWords<Scb::kWords>::Layout Scb::layout(const Identity& identity) {
  RegisterWords<kWords>::Layout layout{};
  layout.reset[kCpuid / 4] = identity.cpuid;
  layout.reset[kCcr / 4] = identity.ccr_reset;
  layout.writable[kVtor / 4] = kVtorTblOff;
  layout.writable[kScr / 4] = kScrWritable;
  layout.writable[kCcr / 4] = kCcrWritable;
  layout.writable[kShcsr / 4] = kShcsrEnables;
  layout.writable[kMmfar / 4] = ~0u;
  layout.writable[kBfar / 4] = ~0u;
  return layout;
}

// Entries run in register order: FPCCR, FPCAR, FPDSCR, MVFR0, MVFR1. The mask ~7u keeps FPCAR on
// an 8-byte boundary.
const RegisterWords<Scb::kFpWords>::Layout Scb::kFpLayout{
    .reset = {kFpccrAspenLspen, 0, 0, kMvfr0Value, kMvfr1Value},
    .writable = {kFpccrWritable, ~7u, kFpdscrWritable, 0, 0},
};

// Members are built in declaration order, and layout_ is declared before words_, so words_
// receives a finished layout.
Scb::Scb(Nvic& nvic, CoreLink& core, const Identity& identity)
    : nvic_(nvic), core_(core), identity_(identity), layout_(layout(identity)), words_(layout_), fp_words_(kFpLayout) {}

// Pending, active and priority state is untouched here; the NVIC has its own reset.
void Scb::reset() {
  words_.reset();
  fp_words_.reset();
  prigroup_ = 0;
  cpacr_ = 0;
}

bool Scb::fault_enabled(int exception) const {
  switch (exception) {
    case kMemManage:
      return (words_[kShcsr] & kShcsrMemFaultEna) != 0;
    case kBusFault:
      return (words_[kShcsr] & kShcsrBusFaultEna) != 0;
    case kUsageFault:
      return (words_[kShcsr] & kShcsrUsgFaultEna) != 0;
    default:
      return false;
  }
}

std::uint32_t Scb::icsr() const {
  auto value = static_cast<std::uint32_t>(nvic_.running());
  value |= static_cast<std::uint32_t>(nvic_.pending_to_take(prigroup_, core_.masks())) << kIcsrVectPendingShift;
  if (nvic_.pending(kNmi)) value |= kIcsrNmiPendSet;
  if (nvic_.pending(kPendSv)) value |= kIcsrPendSvSet;
  if (nvic_.pending(kSysTick)) value |= kIcsrPendStSet;
  // One flag covers all device lines, so the search ends at the first pending one, whether or not
  // that line is enabled.
  for (int e = kFirstIrq; e < nvic_.exceptions(); ++e) {
    if (nvic_.pending(e)) {
      value |= kIcsrIsrPending;
      break;
    }
  }
  // With one exception active or none, no outer handler remains to return to.
  if (nvic_.nesting() <= 1) value |= kIcsrRetToBase;
  return value;
}

std::uint32_t Scb::shcsr() const {
  std::uint32_t value = words_[kShcsr];
  for (const auto& a : kShcsrActive) {
    if (nvic_.active(a.exception)) value |= a.bit;
  }
  return value;
}

// SHPR1..3: a byte for each of the exceptions 4..15.
std::uint32_t Scb::handler_priorities(std::uint32_t offset) const {
  // SHPR2 lies 4 bytes after SHPR1, so it starts at exception 8 and SVCall, number 11, is in its
  // top byte.
  const int first = kMemManage + static_cast<int>(offset - kShpr1);
  std::uint32_t value = 0;
  for (int b = 0; b < 4; ++b) value |= std::uint32_t{nvic_.priority(first + b)} << (8 * b);
  return value;
}

RegisterRead Scb::read(std::uint32_t offset) const {
  switch (offset) {
    case kIcsr:
      return icsr();
    case kAircr:
      return kAircrVectKeyStat | (prigroup_ << kAircrPrigroupShift);
    case kShpr1:
    case kShpr2:
    case kShpr3:
      return handler_priorities(offset);
    case kShcsr:
      return shcsr();
    case kCpacr:
      return identity_.fpu ? cpacr_ : 0;
    default:
      break;
  }
  // This range also spans ICSR, AIRCR and SHPR1 to SHPR3, so the switch must come first or their
  // unused stored words would be returned.
  if (RegisterWords<kWords>::covers(offset)) return words_[offset];
  // The offset is compared before the subtraction, which is unsigned and would wrap for smaller
  // values.
  if (identity_.fpu && offset >= kFpccr && RegisterWords<kFpWords>::covers(offset - kFpccr))
    return fp_words_[offset - kFpccr];
  return std::nullopt;
}

bool Scb::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t bits = value & lanes;
  switch (offset) {
    case kIcsr:
      // Clears follow sets, so a store with both bits for PendSV or SysTick leaves it not pending.
      // NMI can only be set this way.
      if ((bits & kIcsrNmiPendSet) != 0) nvic_.set_pending(kNmi, true);
      if ((bits & kIcsrPendSvSet) != 0) nvic_.set_pending(kPendSv, true);
      if ((bits & kIcsrPendSvClr) != 0) nvic_.set_pending(kPendSv, false);
      if ((bits & kIcsrPendStSet) != 0) nvic_.set_pending(kSysTick, true);
      if ((bits & kIcsrPendStClr) != 0) nvic_.set_pending(kSysTick, false);
      core_.exceptions_changed();
      return true;
    case kAircr:
      // The key must be written with the rest in one store.
      if ((bits >> 16) != kAircrVectKey) {
        // A store that does not reach the upper half has zeros there after the lane mask and ends
        // here too. The write still counts as handled, since the register exists.
        core_.note("AIRCR write without the key 0x05FA ignored");
        return true;
      }
      prigroup_ = (bits & kAircrPrigroup) >> kAircrPrigroupShift;
      if ((bits & kAircrSysResetReq) != 0) core_.system_reset_requested();
      core_.exceptions_changed();
      return true;
    case kShpr1:
    case kShpr2:
    case kShpr3:
      // Byte by byte: a byte store reaches one exception's field.
      for (std::uint32_t b = 0; b < 4; ++b) {
        if (((lanes >> (8 * b)) & 0xFFu) != 0)
          nvic_.set_priority(kMemManage + static_cast<int>(offset - kShpr1 + b), value >> (8 * b));
      }
      core_.exceptions_changed();
      return true;
    case kShcsr:
      // Only the three fault enables are stored; shcsr() works out the active bits from the NVIC
      // on each read.
      words_.write(offset, value, lanes);
      core_.exceptions_changed();
      return true;
    case kCfsr:  // write one to clear
    case kHfsr:
      // Only bits in the written lanes count: with CFSR at 0x8200, writing 0x0200 leaves 0x8000.
      words_[offset] &= ~bits;
      return true;
    case kCpacr:
      // Bytes outside the lanes keep their old value, and the mask then drops everything but the
      // CP10 and CP11 fields. Without an FPU the write is accepted and ignored.
      if (identity_.fpu) cpacr_ = ((cpacr_ & ~lanes) | bits) & kCpacrFpFull;
      return true;
    default:
      break;
  }
  if (RegisterWords<kWords>::covers(offset)) {
    words_.write(offset, value, lanes);
    return true;
  }
  if (identity_.fpu && offset >= kFpccr && RegisterWords<kFpWords>::covers(offset - kFpccr)) {
    fp_words_.write(offset - kFpccr, value, lanes);
    return true;
  }
  return false;
}

}  // namespace chips::cortex_m
