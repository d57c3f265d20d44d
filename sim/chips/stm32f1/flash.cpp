#include "sim/chips/stm32f1/flash.hpp"

namespace chips::stm32f1 {

void Flash::power_on() {
  acr_ = 0x30;  // PRFTBE and PRFTBS: the prefetch buffer is on after reset
  cr_ = 0x80;   // LOCK
  sr_ = 0;
  report_timing();
}

void Flash::report_timing() const {
  context_.flash_timing_changed({acr_ & kAcrLatencyMask, (acr_ & kAcrPrftbe) != 0, false, kLineBytes});
}

RegisterRead Flash::read(std::uint32_t offset) {
  switch (offset) {
    case kAcr:
      return acr_;
    case kKeyr:
    case kOptkeyr:
    case kAr:
      return 0;
    case kSr:
      return sr_;
    case kCr:
      return cr_;
    case kObr:
      return 0x03FF'FFFCu;  // option bytes at their erased values
    case kWrpr:
      return 0xFFFF'FFFFu;  // nothing write-protected
    default:
      return std::nullopt;
  }
}

bool Flash::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  switch (offset) {
    case kAcr: {
      const std::uint32_t v = merge(acr_, value, lanes);
      acr_ = (v & kAcrWritable) | ((v & kAcrPrftbe) != 0 ? kAcrPrftbs : 0u);
      report_timing();
      return true;
    }
    case kKeyr:
    case kOptkeyr:
    case kSr:
    case kCr:
    case kAr:
      return true;  // programming is not modelled
    default:
      return false;
  }
}

}  // namespace chips::stm32f1
