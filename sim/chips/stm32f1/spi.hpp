// The STM32F103 SPI2 as a master transmitter (RM0008 §25): the baud rate
// from PCLK1, the transmit buffer and shift register with their timing
// (eight SCK periods a byte), TXE, RXNE, OVR and BSY as they follow the
// shifting, the NSS mode fault, and the I2S registers holding what is
// written. Clocked by APB1ENR.SPI2EN. Nothing drives MISO: every byte
// received reads 0xFF.
//
// Bytes go to the device on the bus, the peer, as their last clock edge
// passes: when a register of the block is accessed, when the board asks
// (advance), or at the latest when the run ends. A clock the context's fault
// plan stops leaves a byte on the wire for ever.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/register_block.hpp"
#include "sim/chips/stm32f1/rcc.hpp"

namespace chips::stm32f1 {

class Gpio;

// The device on SPI2. Every byte goes through here, so it is an interface
// rather than a std::function.
class SpiPeer {
 public:
  // The first clock edge of a byte; the device may sample its side-band
  // lines here.
  virtual void byte_started(SimTime at) = 0;
  // The last clock edge of a byte has passed: `value` as it went out on MOSI
  // most significant bit first, its first edge at `start`, at `sck_hz`.
  virtual void byte_shifted(std::uint8_t value, SimTime start, std::uint32_t sck_hz) = 0;

 protected:
  ~SpiPeer() = default;
};

class Spi final : public RegisterBlock {
 public:
  static constexpr std::uint32_t kBase = 0x4000'3800;
  static constexpr int kNssPin = 12;  // SPI2_NSS is PB12
  // Register offsets (§25.5.1 to §25.5.9).
  static constexpr std::uint32_t kCr1 = 0x00, kCr2 = 0x04, kSr = 0x08, kDr = 0x0C, kCrcpr = 0x10, kRxcrcr = 0x14,
                                 kTxcrcr = 0x18, kI2scfgr = 0x1C, kI2spr = 0x20;
  // SPI_CR1
  static constexpr std::uint32_t kCr1Cpha = 1u << 0, kCr1Cpol = 1u << 1, kCr1Mstr = 1u << 2, kCr1BrShift = 3,
                                 kCr1Spe = 1u << 6, kCr1Lsbfirst = 1u << 7, kCr1Ssi = 1u << 8, kCr1Ssm = 1u << 9,
                                 kCr1Dff = 1u << 11;
  static constexpr std::uint32_t kCr1ClockMode = kCr1Cpha | kCr1Cpol;
  // SPI_CR2
  static constexpr std::uint32_t kCr2Ssoe = 1u << 2, kCr2Writable = 0xE7u;
  // SPI_SR
  static constexpr std::uint32_t kSrRxne = 1u << 0, kSrTxe = 1u << 1, kSrCrcerr = 1u << 4, kSrModf = 1u << 5,
                                 kSrOvr = 1u << 6, kSrBsy = 1u << 7;

  // `nss_port`: GPIOB, which carries NSS.
  Spi(ChipContext& context, NoteOnce& notes, const Rcc& rcc, const Gpio& nss_port)
      : RegisterBlock("SPI2", kBase), context_(context), notes_(notes), rcc_(rcc), nss_port_(nss_port) {}

  RegisterRead read(std::uint32_t offset) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;
  // The byte on the wire ending.
  SimTime next_change() const override { return shifting_ ? shift_end_ : kNever; }

  void power_on();
  void set_peer(SpiPeer* peer) { peer_ = peer; }
  // Bytes that began shifting since power-on.
  std::uint64_t bytes_started() const { return bytes_started_; }
  // A stalled clock given up: the byte stuck on the wire and the one
  // waiting behind it are lost without reaching the peer, and the bus is
  // idle again (TXE set, BSY clear). Nothing changes when no byte stalls.
  void drop_stalled_bytes();
  // Bytes whose last clock edge has passed by `t` reach the peer. Every
  // access of a transfer asks, so the common answer (nothing ended) is inline.
  void advance(SimTime t) {
    if (shifting_ && shift_end_ <= t) finish_bytes(t);
  }
  // SCK: PCLK1 divided by 2 to 256 (CR1.BR).
  std::uint32_t sck_hz() const;

 private:
  bool on() { return bus_clocked(notes_, "SPI2", rcc_.apb1_clock_on(Rcc::kApb1Spi2)); }
  void finish_bytes(SimTime t);
  void update_status();
  SimTime byte_time();
  bool enabled_master() const { return (regs_[kCr1] & (kCr1Spe | kCr1Mstr)) == (kCr1Spe | kCr1Mstr); }
  void begin(std::uint8_t value, SimTime at);
  void check_mode_fault();

  ChipContext& context_;
  NoteOnce& notes_;
  const Rcc& rcc_;
  const Gpio& nss_port_;
  SpiPeer* peer_ = nullptr;
  std::uint64_t bytes_started_ = 0;

  static constexpr std::size_t kWords = kI2spr / 4 + 1;
  static const RegisterWords<kWords>::Layout kLayout;
  RegisterWords<kWords> regs_{kLayout};
  bool shifting_ = false, buffered_ = false;
  std::uint8_t shift_value_ = 0, buffer_ = 0;
  SimTime shift_start_ = 0, shift_end_ = 0;
  // The SCK rate of the byte on the wire and the time eight clocks take.
  struct {
    std::uint32_t hz = ~0u;
    SimTime time = 0;
  } byte_time_memo_;
};

}  // namespace chips::stm32f1
