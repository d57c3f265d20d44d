// The STM32F103 USART1 (RM0008 §27): the baud rate register, the control
// registers, and the interrupt request as a level of the enabled flags.
// Nothing is connected to its pins on the transmitter board: a byte
// written completes at once and nothing is ever received. Clocked by
// APB2ENR.USART1EN.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/register_block.hpp"

namespace chips::stm32f1 {

class Rcc;

class Usart final : public RegisterBlock {
 public:
  static constexpr std::uint32_t kBase = 0x4001'3800;
  static constexpr int kIrq = 37;  // USART1 global interrupt
  // Register offsets (§27.6.1 to §27.6.7).
  static constexpr std::uint32_t kSr = 0x00, kDr = 0x04, kBrr = 0x08, kCr1 = 0x0C, kCr2 = 0x10, kCr3 = 0x14,
                                 kGtpr = 0x18;
  // USART_SR: RXNE, TC, TXE; CTS, LBD, TC and RXNE clear by writing 0.
  static constexpr std::uint32_t kSrRxne = 1u << 5, kSrTc = 1u << 6, kSrTxe = 1u << 7, kSrClearable = 0x360u;
  // USART_CR1: the interrupt enables of those flags, and UE.
  static constexpr std::uint32_t kCr1Rxneie = 1u << 5, kCr1Tcie = 1u << 6, kCr1Txeie = 1u << 7, kCr1Ue = 1u << 13;

  Usart(ChipContext& context, NoteOnce& notes, const Rcc& rcc)
      : RegisterBlock("USART1", kBase), context_(context), notes_(notes), rcc_(rcc) {}

  RegisterRead read(std::uint32_t offset) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

  void power_on();
  std::uint32_t brr() const { return regs_[kBrr]; }
  // Bytes written to DR since power-on.
  std::uint64_t sent() const { return sent_; }

 private:
  bool on();
  void update_irq();

  ChipContext& context_;
  NoteOnce& notes_;
  const Rcc& rcc_;
  static constexpr std::size_t kWords = kGtpr / 4 + 1;
  static const RegisterWords<kWords>::Layout kLayout;
  RegisterWords<kWords> regs_{kLayout};
  std::uint64_t sent_ = 0;
};

}  // namespace chips::stm32f1
