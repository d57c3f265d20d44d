// The STM32F103 alternate-function I/O block (RM0008 §9.4): the event
// output, the remaps with the debug port configuration (SWJ_CFG, write-only),
// the EXTI line sources and MAPR2. Clocked by APB2ENR.AFIOEN.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/register_block.hpp"

namespace chips::stm32f1 {

class Rcc;

class Afio final : public RegisterBlock {
 public:
  static constexpr std::uint32_t kBase = 0x4001'0000;
  // Register offsets (§9.4.1 to §9.4.7).
  static constexpr std::uint32_t kEvcr = 0x00, kMapr = 0x04, kExticr1 = 0x08, kExticr4 = 0x14, kMapr2 = 0x1C;
  // AFIO_MAPR: SWJ_CFG in bits 26:24 reads 0; the remaps below it read back.
  static constexpr std::uint32_t kSwjCfgShift = 24, kSwjCfgMask = 0x0700'0000u, kMaprReadable = 0x001F'FFFFu;

  Afio(NoteOnce& notes, const Rcc& rcc) : RegisterBlock("AFIO", kBase), notes_(notes), rcc_(rcc) {}

  RegisterRead read(std::uint32_t offset) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

  void power_on();
  // SWJ_CFG as last written: which debug pins are given up.
  std::uint32_t swj_cfg() const { return swj_cfg_; }

 private:
  static bool has_register(std::uint32_t offset) { return offset <= kExticr4 || offset == kMapr2; }
  bool on();

  NoteOnce& notes_;
  const Rcc& rcc_;
  std::uint32_t evcr_ = 0, mapr_ = 0, mapr2_ = 0, swj_cfg_ = 0;
  std::array<std::uint32_t, 4> exticr_{};
};

}  // namespace chips::stm32f1
