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

// By offset / 4: CR1, CR2, SR, DR, CRCPR, RXCRCR, TXCRCR, I2SCFGR, I2SPR
// (§25.5). DR holds the byte last received. CR1, SR and DR are decoded by
// hand; CRC is not modelled, its result registers read 0.
const RegisterWords<Spi::kWords>::Layout Spi::kLayout{
    .reset = {0, 0, Spi::kSrTxe, 0, 7, 0, 0, 0, 2},
    .writable = {0, Spi::kCr2Writable, 0, 0, 0xFFFF, 0, 0, 0x0FBF, 0x03FF},
};

void Spi::power_on() {
  regs_.reset();
  shifting_ = buffered_ = false;
  bytes_started_ = 0;
}

std::uint32_t Spi::sck_hz() const { return rcc_.clocks().pclk1 >> (((regs_[kCr1] >> kCr1BrShift) & 7u) + 1u); }

SimTime Spi::byte_time() {
  // The clock changes only with a new prescaler or bus clock: the division
  // is done again only then, not for every byte.
  const std::uint32_t hz = sck_hz();
  if (hz != byte_time_memo_.hz) byte_time_memo_ = {hz, sim::cycles_to_time(8, hz == 0 ? 1 : hz)};
  return byte_time_memo_.time;
}

void Spi::begin(std::uint8_t value, SimTime at) {
  shifting_ = true;
  shift_value_ =
      (regs_[kCr1] & kCr1Lsbfirst) != 0 ? reverse(value) : value;  // LSBFIRST reaches the device bit-reversed
  shift_start_ = at;
  shift_end_ = at + byte_time();
  if (context_.spi_clock_stops(bytes_started_)) shift_end_ = kNever;  // SCK stops: the last clock edge never comes
  ++bytes_started_;
  if (peer_ != nullptr) peer_->byte_started(at);
}

void Spi::finish_bytes(SimTime t) {
  while (shifting_ && shift_end_ <= t) {
    shifting_ = false;
    if (peer_ != nullptr) peer_->byte_shifted(shift_value_, shift_start_, byte_time_memo_.hz);
    if ((regs_[kSr] & kSrRxne) != 0) regs_[kSr] |= kSrOvr;  // the previous byte was not read
    regs_[kSr] |= kSrRxne;                                  // MISO is not connected, the byte reads 0xFF
    regs_[kDr] = 0xFF;
    if (buffered_) {
      buffered_ = false;
      begin(buffer_, shift_end_);
    }
  }
  update_status();
}

void Spi::drop_stalled_bytes() {
  if (!shifting_ || shift_end_ != kNever) return;
  shifting_ = buffered_ = false;
  update_status();
}

void Spi::update_status() {
  regs_[kSr] = (regs_[kSr] & ~(kSrBsy | kSrTxe)) | (buffered_ ? 0u : kSrTxe) | (shifting_ || buffered_ ? kSrBsy : 0u);
}

void Spi::check_mode_fault() {
  if ((regs_[kCr1] & kCr1Mstr) == 0) return;
  const bool ssm = (regs_[kCr1] & kCr1Ssm) != 0;
  const bool nss_high =
      ssm ? (regs_[kCr1] & kCr1Ssi) != 0 : ((regs_[kCr2] & kCr2Ssoe) != 0 || nss_port_.drives_high(kNssPin));
  if (!nss_high) {
    // Master with NSS low: mode fault, the peripheral drops out of master mode.
    regs_[kSr] |= kSrModf;
    regs_[kCr1] &= ~(kCr1Spe | kCr1Mstr);
    context_.note("SPI2 mode fault: NSS low in master mode (SSM/SSI or SSOE not set); SPE and MSTR cleared");
  }
}

RegisterRead Spi::read(std::uint32_t offset) {
  if (offset > kI2spr) return std::nullopt;
  if (!on()) return 0;
  if (shifting_) advance(context_.now());  // the time is asked only while a byte is on the wire
  const std::uint32_t value = regs_[offset];
  if (offset == kDr) regs_[kSr] &= ~kSrRxne;  // reading DR clears RXNE
  return value;
}

bool Spi::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (offset > kI2spr) return false;
  if (!on()) return true;
  const SimTime t = context_.now();
  advance(t);
  switch (offset) {
    case kCr1: {
      const std::uint32_t v = merge(regs_[kCr1], value, lanes) & 0xFFFFu;
      if ((regs_[kCr1] & kCr1Spe) != 0 && (v & kCr1Spe) == 0 && (shifting_ || buffered_)) {
        context_.note("SPI2 disabled (SPE cleared) while BSY: the byte on the wire is cut short");
      }
      if ((v & kCr1Dff) != 0) notes_("SPI2 16-bit frames (DFF) are not modelled");
      if ((v & kCr1Spe) != 0 && (v & kCr1ClockMode) != 0 && (v & kCr1ClockMode) != kCr1ClockMode) {
        notes_("SPI2 clock mode " + std::to_string(v & kCr1ClockMode) +
               ": the SSD1306 samples on rising edges (mode 0 or 3)");
      }
      regs_[kCr1] = v;
      check_mode_fault();
      if (enabled_master() && buffered_ && !shifting_) {
        buffered_ = false;
        begin(buffer_, t);
      }
      break;
    }
    case kCr2:
      regs_.write(offset, value, lanes);
      check_mode_fault();
      break;
    case kSr:
      regs_[kSr] &= ~((~value & lanes) & kSrCrcerr);  // CRCERR clears by writing 0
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
    default:
      regs_.write(offset, value, lanes);
      break;
  }
  advance(t);
  update_status();
  return true;
}

}  // namespace chips::stm32f1
