#include "sim/chips/stm32f1/gpio.hpp"

#include "sim/chips/stm32f1/rcc.hpp"

namespace chips::stm32f1 {

Gpio::Gpio(NoteOnce& notes, const Rcc& rcc, int port)
    : RegisterBlock(std::string("GPIO") + static_cast<char>('A' + port),
                    kBaseA + 0x400u * static_cast<std::uint32_t>(port)),
      notes_(notes),
      rcc_(rcc),
      port_(port) {}

void Gpio::power_on() {
  crl_ = crh_ = kCrReset;
  odr_ = lckr_ = 0;
}

bool Gpio::on() { return bus_clocked(notes_, name(), rcc_.apb2_clock_on(Rcc::kApb2IopA << port_)); }

std::uint32_t Gpio::idr() const {
  std::uint32_t levels = 0;
  for (int pin = 0; pin < 16; ++pin) {
    const std::uint8_t c = config(pin);
    const bool output = (c & kModeMask) != 0;
    const bool high = output ? latch(pin) : (c == kInputPullConfig && latch(pin));  // pull-up input
    if (high) levels |= 1u << pin;
  }
  return levels;
}

void Gpio::set_odr(std::uint32_t value, std::uint16_t written, bool level) {
  value &= 0xFFFFu;
  // A write of the level a pin already has (the D/C line before every data
  // byte) is recorded, but nothing on the board sees an edge.
  const bool changes = value != odr_;
  if (observer_ != nullptr && changes) observer_->pins_changing(port_);
  odr_ = value;
  if (observer_ != nullptr) {
    observer_->pins_written(port_, written, level);
    if (changes) observer_->pins_changed(port_);
  }
}

RegisterRead Gpio::read(std::uint32_t offset) {
  if (offset > kLckr) return std::nullopt;
  if (!on()) return 0;
  switch (offset) {
    case kCrl:
      return crl_;
    case kCrh:
      return crh_;
    case kIdr:
      return idr();
    case kOdr:
      return odr_;
    case kBsrr:
    case kBrr:
      return 0;  // write-only
    default:
      return lckr_;
  }
}

bool Gpio::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (offset > kLckr) return false;
  if (!on()) return true;
  switch (offset) {
    case kCrl:
    case kCrh: {
      std::uint32_t& cr = offset == kCrl ? crl_ : crh_;
      if (observer_ != nullptr) observer_->pins_changing(port_);
      cr = merge(cr, value, lanes);
      if (observer_ != nullptr) observer_->pins_changed(port_);
      break;
    }
    case kOdr: {
      const std::uint32_t v = merge(odr_, value, lanes) & 0xFFFFu;
      const auto rising = static_cast<std::uint16_t>(v & ~odr_), falling = static_cast<std::uint16_t>(~v & odr_);
      if (falling != 0) set_odr(odr_ & ~std::uint32_t{falling}, falling, false);
      if (rising != 0) set_odr(odr_ | rising, rising, true);
      break;
    }
    case kBsrr: {  // the set half wins over the reset half
      const std::uint32_t v = value & lanes;
      const auto set = static_cast<std::uint16_t>(v & 0xFFFFu);
      const auto reset = static_cast<std::uint16_t>((v >> 16) & ~set);
      if (reset != 0) set_odr(odr_ & ~std::uint32_t{reset}, reset, false);
      if (set != 0) set_odr(odr_ | set, set, true);
      break;
    }
    case kBrr: {
      const auto reset = static_cast<std::uint16_t>(value & lanes & 0xFFFFu);
      if (reset != 0) set_odr(odr_ & ~std::uint32_t{reset}, reset, false);
      break;
    }
    case kLckr:
      lckr_ = merge(lckr_, value, lanes) & 0x1FFFFu;
      break;
    default:
      break;
  }
  return true;
}

}  // namespace chips::stm32f1
