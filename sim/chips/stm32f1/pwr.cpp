#include "sim/chips/stm32f1/pwr.hpp"

#include "sim/chips/stm32f1/rcc.hpp"

namespace chips::stm32f1 {

bool Pwr::on() { return bus_clocked(notes_, "PWR", rcc_.apb1_clock_on(Rcc::kApb1Pwr)); }

RegisterRead Pwr::read(std::uint32_t offset) {
  if (offset > kCsr) return std::nullopt;
  if (!on()) return 0;
  return offset == kCr ? cr_ : csr_;
}

bool Pwr::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (offset > kCsr) return false;
  if (!on()) return true;
  if (offset == kCr)
    cr_ = merge(cr_, value, lanes) & kCrWritable;
  else
    csr_ = merge(csr_, value, lanes) & kCsrWritable;
  return true;
}

}  // namespace chips::stm32f1
