// The STM32F103 power controller (RM0008 §5.4): CR with the voltage
// detector and backup-domain write access, and CSR with the wake-up pin
// enable. Clocked by APB1ENR.PWREN.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/register_block.hpp"

namespace chips::stm32f1 {

class Rcc;

class Pwr final : public RegisterBlock {
 public:
  static constexpr std::uint32_t kBase = 0x4000'7000;
  // Register offsets (§5.4.1, §5.4.2) and their writable bits.
  static constexpr std::uint32_t kCr = 0x00, kCsr = 0x04;
  static constexpr std::uint32_t kCrWritable = 0x1F3u, kCsrWritable = 0x100u;  // CSR: EWUP

  Pwr(NoteOnce& notes, const Rcc& rcc) : RegisterBlock("PWR", kBase), notes_(notes), rcc_(rcc) {}

  RegisterRead read(std::uint32_t offset) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

  void power_on() { cr_ = csr_ = 0; }

 private:
  bool on();

  NoteOnce& notes_;
  const Rcc& rcc_;
  std::uint32_t cr_ = 0, csr_ = 0;
};

}  // namespace chips::stm32f1
