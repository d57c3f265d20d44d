// An STM32F103 GPIO port (RM0008 §9.2): CRL and CRH with each pin's mode and
// configuration, IDR with the levels the pins see, ODR with its set and
// reset registers (BSRR, BRR), and LCKR. Nothing outside drives a pin on the
// boards modelled, so an input reads its pull-up or low. Each port is
// clocked by its APB2ENR bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/register_block.hpp"

namespace chips::stm32f1 {

class Rcc;

// What the board hangs on the pins. A port says so before its pins change
// (a byte still on a bus can finish with the old levels) and after.
class PinObserver {
 public:
  virtual void pins_changing(int port) = 0;
  // `pins` of `port` were written to `level` through ODR, BSRR or BRR; the
  // latch holds the new value.
  virtual void pins_written(int port, std::uint16_t pins, bool level) = 0;
  // The latch or a pin's configuration changed.
  virtual void pins_changed(int port) = 0;

 protected:
  ~PinObserver() = default;
};

class Gpio final : public RegisterBlock {
 public:
  static constexpr std::uint32_t kBaseA = 0x4001'0800;  // ports follow each other at 0x400
  // Register offsets (§9.2.1 to §9.2.7).
  static constexpr std::uint32_t kCrl = 0x00, kCrh = 0x04, kIdr = 0x08, kOdr = 0x0C, kBsrr = 0x10, kBrr = 0x14,
                                 kLckr = 0x18;
  static constexpr std::uint32_t kCrReset = 0x4444'4444u;  // every pin a floating input
  // A pin's four bits in CRL/CRH: (CNF << 2) | MODE.
  static constexpr std::uint8_t kModeMask = 0x3u;         // MODE 0: input
  static constexpr std::uint8_t kInputPullConfig = 0x8u;  // input with pull-up/down, the latch choosing

  // `port`: 0 for A, 1 for B, ...
  Gpio(NoteOnce& notes, const Rcc& rcc, int port);

  RegisterRead read(std::uint32_t offset) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

  void power_on();
  void set_observer(PinObserver* observer) { observer_ = observer; }

  // CNF and MODE of a pin: (CNF << 2) | MODE.
  std::uint8_t config(int pin) const {
    const std::uint32_t cr = pin < 8 ? crl_ : crh_;
    return static_cast<std::uint8_t>((cr >> (4 * (pin % 8))) & 0xFu);
  }
  bool latch(int pin) const { return ((odr_ >> pin) & 1u) != 0; }
  // A general-purpose push-pull output with its latch set.
  bool drives_high(int pin) const {
    const std::uint8_t c = config(pin);
    return (c & kModeMask) != 0 && (c >> 2) == 0 && latch(pin);
  }

 private:
  bool on();
  std::uint32_t idr() const;
  void set_odr(std::uint32_t value, std::uint16_t written, bool level);

  NoteOnce& notes_;
  const Rcc& rcc_;
  int port_;
  PinObserver* observer_ = nullptr;
  std::uint32_t crl_ = kCrReset, crh_ = kCrReset, odr_ = 0, lckr_ = 0;
};

}  // namespace chips::stm32f1
