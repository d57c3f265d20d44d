#include "sim/chips/stm32f1/spi.hpp"

#include <string>

#include "sim/chips/stm32f1/gpio.hpp"
#include "sim/chips/stm32f1/rcc.hpp"

namespace chips::stm32f1 {
namespace {

std::uint8_t reverse(std::uint8_t v) {
  std::uint8_t r = 0;
  for (int b = 0; b < 8; ++b) r = static_cast<std::uint8_t>(r | (((v >> b) & 1u) << (7 - b)));
  return r;
}

}  // namespace

void Spi::power_on() {
  cr1_ = cr2_ = i2scfgr_ = rx_ = 0;
  sr_ = kSrTxe;
  crcpr_ = 7;
  i2spr_ = 2;
  shifting_ = buffered_ = false;
  bytes_started_ = 0;
}

std::uint32_t Spi::sck_hz() const { return rcc_.clocks().pclk1 >> (((cr1_ >> kCr1BrShift) & 7u) + 1u); }

SimTime Spi::byte_time() {
  // The clock changes only with a new prescaler or bus clock: the division
  // is done again only then, not for every byte.
  const std::uint32_t hz = sck_hz();
  if (hz != byte_time_memo_.hz) byte_time_memo_ = {hz, sim::cycles_to_time(8, hz == 0 ? 1 : hz)};
  return byte_time_memo_.time;
}

void Spi::begin(std::uint8_t value, SimTime at) {
  shifting_ = true;
  shift_value_ = (cr1_ & kCr1Lsbfirst) != 0 ? reverse(value) : value;  // LSBFIRST reaches the device bit-reversed
  shift_start_ = at;
  shift_end_ = at + byte_time();
  const bool stalls = plan_ != nullptr && plan_->spi_stall && bytes_started_ >= plan_->spi_stall->byte;
  if (stalls) shift_end_ = kNever;  // SCK stops: the last clock edge never comes
  ++bytes_started_;
  if (peer_ != nullptr) peer_->byte_started(at);
}

void Spi::finish_bytes(SimTime t) {
  while (shifting_ && shift_end_ <= t) {
    shifting_ = false;
    if (peer_ != nullptr) peer_->byte_shifted(shift_value_, shift_start_, byte_time_memo_.hz);
    if ((sr_ & kSrRxne) != 0) sr_ |= kSrOvr;  // the previous byte was not read
    sr_ |= kSrRxne;                           // MISO is not connected, the byte reads 0xFF
    rx_ = 0xFF;
    if (buffered_) {
      buffered_ = false;
      begin(buffer_, shift_end_);
    }
  }
  update_status();
}

void Spi::update_status() {
  sr_ = (sr_ & ~(kSrBsy | kSrTxe)) | (buffered_ ? 0u : kSrTxe) | (shifting_ || buffered_ ? kSrBsy : 0u);
}

void Spi::check_mode_fault() {
  if ((cr1_ & kCr1Mstr) == 0) return;
  const bool ssm = (cr1_ & kCr1Ssm) != 0;
  const bool nss_high = ssm ? (cr1_ & kCr1Ssi) != 0 : ((cr2_ & kCr2Ssoe) != 0 || nss_port_.drives_high(kNssPin));
  if (!nss_high) {
    // Master with NSS low: mode fault, the peripheral drops out of master mode.
    sr_ |= kSrModf;
    cr1_ &= ~(kCr1Spe | kCr1Mstr);
    context_.note("SPI2 mode fault: NSS low in master mode (SSM/SSI or SSOE not set); SPE and MSTR cleared");
  }
}

RegisterRead Spi::read(std::uint32_t offset) {
  if (offset > kI2spr) return std::nullopt;
  if (!on()) return 0;
  advance(context_.now());
  switch (offset) {
    case kCr1:
      return cr1_;
    case kCr2:
      return cr2_;
    case kSr:
      return sr_;
    case kDr:
      sr_ &= ~kSrRxne;  // reading DR clears RXNE
      return rx_;
    case kCrcpr:
      return crcpr_;
    case kRxcrcr:
    case kTxcrcr:
      return 0;  // CRC is not modelled
    case kI2scfgr:
      return i2scfgr_;
    default:
      return i2spr_;
  }
}

bool Spi::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (offset > kI2spr) return false;
  if (!on()) return true;
  const SimTime t = context_.now();
  advance(t);
  switch (offset) {
    case kCr1: {
      const std::uint32_t v = merge(cr1_, value, lanes) & 0xFFFFu;
      if ((cr1_ & kCr1Spe) != 0 && (v & kCr1Spe) == 0 && (shifting_ || buffered_)) {
        context_.note("SPI2 disabled (SPE cleared) while BSY: the byte on the wire is cut short");
      }
      if ((v & kCr1Dff) != 0) notes_("SPI2 16-bit frames (DFF) are not modelled");
      if ((v & kCr1Spe) != 0 && (v & kCr1ClockMode) != 0 && (v & kCr1ClockMode) != kCr1ClockMode) {
        notes_("SPI2 clock mode " + std::to_string(v & kCr1ClockMode) +
               ": the SSD1306 samples on rising edges (mode 0 or 3)");
      }
      cr1_ = v;
      check_mode_fault();
      if (enabled_master() && buffered_ && !shifting_) {
        buffered_ = false;
        begin(buffer_, t);
      }
      break;
    }
    case kCr2:
      cr2_ = merge(cr2_, value, lanes) & kCr2Writable;
      check_mode_fault();
      break;
    case kSr:
      sr_ &= ~((~value & lanes) & kSrCrcerr);  // CRCERR clears by writing 0
      break;
    case kDr: {
      const auto byte = static_cast<std::uint8_t>(value & lanes & 0xFFu);
      if (buffered_) context_.note("SPI2 DR written with TXE clear: the buffered byte is lost");
      if (!enabled_master()) notes_("SPI2 DR written while SPE or MSTR is clear: the byte waits in the buffer");
      if (enabled_master() && !shifting_) {
        begin(byte, t);
      } else {
        buffer_ = byte;
        buffered_ = true;
      }
      break;
    }
    case kCrcpr:
      crcpr_ = merge(crcpr_, value, lanes) & 0xFFFFu;
      break;
    case kI2scfgr:
      i2scfgr_ = merge(i2scfgr_, value, lanes) & 0x0FBFu;
      break;
    case kI2spr:
      i2spr_ = merge(i2spr_, value, lanes) & 0x03FFu;
      break;
    default:
      break;
  }
  advance(t);
  update_status();
  return true;
}

}  // namespace chips::stm32f1
