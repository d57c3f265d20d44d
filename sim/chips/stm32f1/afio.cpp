#include "sim/chips/stm32f1/afio.hpp"

#include "sim/chips/stm32f1/rcc.hpp"

namespace chips::stm32f1 {

void Afio::power_on() {
  evcr_ = mapr_ = mapr2_ = swj_cfg_ = 0;
  exticr_.fill(0);
}

bool Afio::on() { return bus_clocked(notes_, "AFIO", rcc_.apb2_clock_on(Rcc::kApb2Afio)); }

RegisterRead Afio::read(std::uint32_t offset) {
  if (!has_register(offset)) return std::nullopt;
  if (!on()) return 0;
  if (offset == kEvcr) return evcr_;
  if (offset == kMapr) return mapr_;  // SWJ_CFG is write-only and reads 0
  if (offset == kMapr2) return mapr2_;
  return exticr_[(offset - kExticr1) / 4];
}

bool Afio::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (!has_register(offset)) return false;
  if (!on()) return true;
  if (offset == kEvcr) {
    evcr_ = merge(evcr_, value, lanes) & 0xFFu;
  } else if (offset == kMapr) {
    const std::uint32_t v = merge(mapr_, value, lanes);
    if ((lanes & kSwjCfgMask) != 0) swj_cfg_ = (v & kSwjCfgMask) >> kSwjCfgShift;
    mapr_ = v & kMaprReadable;
  } else if (offset == kMapr2) {
    mapr2_ = merge(mapr2_, value, lanes);
  } else {
    auto& exticr = exticr_[(offset - kExticr1) / 4];
    exticr = merge(exticr, value, lanes) & 0xFFFFu;
  }
  return true;
}

}  // namespace chips::stm32f1
