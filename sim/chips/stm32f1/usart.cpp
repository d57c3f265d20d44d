#include "sim/chips/stm32f1/usart.hpp"

#include "sim/chips/stm32f1/rcc.hpp"

namespace chips::stm32f1 {

// By offset / 4: SR, DR, BRR, CR1, CR2, CR3, GTPR (§27.6). SR and DR are
// decoded by hand.
const RegisterWords<Usart::kWords>::Layout Usart::kLayout{
    .reset = {Usart::kSrTxe | Usart::kSrTc, 0, 0, 0, 0, 0, 0},
    .writable = {0, 0, 0xFFFF, 0x3FFF, 0x7F7F, 0x07FF, 0xFFFF},
};

void Usart::power_on() {
  regs_.reset();
  sent_ = 0;
}

bool Usart::on() { return bus_clocked(notes_, "USART1", rcc_.apb2_clock_on(Rcc::kApb2Usart1)); }

// The interrupt request is a level: enabled sources with their flag set.
void Usart::update_irq() {
  if ((regs_[kCr1] & kCr1Ue) == 0) return;
  const bool request = ((regs_[kCr1] & kCr1Txeie) != 0 && (regs_[kSr] & kSrTxe) != 0) ||
                       ((regs_[kCr1] & kCr1Tcie) != 0 && (regs_[kSr] & kSrTc) != 0) ||
                       ((regs_[kCr1] & kCr1Rxneie) != 0 && (regs_[kSr] & kSrRxne) != 0);
  if (request) {
    context_.raise_irq(kIrq);
  } else {
    context_.lower_irq(kIrq);
  }
}

RegisterRead Usart::read(std::uint32_t offset) {
  if (offset > kGtpr) return std::nullopt;
  if (!on()) return 0;
  if (offset != kDr) return regs_[offset];
  regs_[kSr] &= ~kSrRxne;
  return 0;  // nothing is ever received
}

bool Usart::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (offset > kGtpr) return false;
  if (!on()) return true;
  if (offset == kSr) {
    regs_[kSr] &= (value | ~lanes) | ~kSrClearable;
  } else if (offset == kDr) {
    ++sent_;  // the line is not connected; a sent byte completes at once
    notes_("USART1 transmits: the board has nothing on PA9");
  } else {
    regs_.write(offset, value, lanes);
  }
  update_irq();
  return true;
}

}  // namespace chips::stm32f1
