#include "sim/chips/stm32f1/usart.hpp"

#include "sim/chips/stm32f1/rcc.hpp"

namespace chips::stm32f1 {

void Usart::power_on() {
  sr_ = kSrTxe | kSrTc;
  brr_ = cr1_ = cr2_ = cr3_ = gtpr_ = 0;
  sent_ = 0;
}

bool Usart::on() { return bus_clocked(notes_, "USART1", rcc_.apb2_clock_on(Rcc::kApb2Usart1)); }

// The interrupt request is a level: enabled sources with their flag set.
void Usart::update_irq() {
  if ((cr1_ & kCr1Ue) == 0) return;
  const bool request = ((cr1_ & kCr1Txeie) != 0 && (sr_ & kSrTxe) != 0) ||
                       ((cr1_ & kCr1Tcie) != 0 && (sr_ & kSrTc) != 0) ||
                       ((cr1_ & kCr1Rxneie) != 0 && (sr_ & kSrRxne) != 0);
  if (request) context_.raise_irq(kIrq);
}

RegisterRead Usart::read(std::uint32_t offset) {
  if (offset > kGtpr) return std::nullopt;
  if (!on()) return 0;
  switch (offset) {
    case kSr:
      return sr_;
    case kDr:
      sr_ &= ~kSrRxne;
      return 0;  // nothing is ever received
    case kBrr:
      return brr_;
    case kCr1:
      return cr1_;
    case kCr2:
      return cr2_;
    case kCr3:
      return cr3_;
    default:
      return gtpr_;
  }
}

bool Usart::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (offset > kGtpr) return false;
  if (!on()) return true;
  switch (offset) {
    case kSr:
      sr_ &= (value | ~lanes) | ~kSrClearable;
      break;
    case kDr:
      ++sent_;  // the line is not connected; a sent byte completes at once
      notes_("USART1 transmits: the board has nothing on PA9");
      break;
    case kBrr:
      brr_ = merge(brr_, value, lanes) & 0xFFFFu;
      break;
    case kCr1:
      cr1_ = merge(cr1_, value, lanes) & 0x3FFFu;
      break;
    case kCr2:
      cr2_ = merge(cr2_, value, lanes) & 0x7F7Fu;
      break;
    case kCr3:
      cr3_ = merge(cr3_, value, lanes) & 0x07FFu;
      break;
    default:
      gtpr_ = merge(gtpr_, value, lanes) & 0xFFFFu;
      break;
  }
  update_irq();
  return true;
}

}  // namespace chips::stm32f1
