// The STM32F411 flash interface (RM0383 §3.8): ACR with the wait states and
// the ART accelerator (prefetch, instruction and data caches), which decide
// how fetches wait; the key, status, control and option registers hold their
// reset values (programming is not modelled).
#pragma once

#include "sim/chips/stm32f4/register_table.hpp"

namespace chips::stm32f4 {

class Flash final : public RegisterTable {
 public:
  static constexpr std::uint32_t kBase = 0x4002'3C00;
  static constexpr std::uint32_t kAcr = 0x00;
  static constexpr std::uint32_t kAcrLatencyMask = 0xFu;  // wait states, bits 3:0
  static constexpr std::uint32_t kAcrPrften = 1u << 8;
  static constexpr std::uint32_t kAcrIcen = 1u << 9;
  static constexpr std::uint32_t kLineBytes = 16;  // the flash reads 128 bits at a time

  Flash(ChipContext& context, NoteOnce& notes)
      : RegisterTable("FLASH", kBase,
                      {{kAcr, {0, 0x1F0Fu, 0}},
                       {0x04, {0, 0, 0}},              // KEYR
                       {0x08, {0, 0, 0}},              // OPTKEYR
                       {0x0C, {0, 0x1F3u, 0}},         // SR
                       {0x10, {0x8000'0000u, 0, 0}},   // CR: locked
                       {0x14, {0x0FFF'AAEDu, 0, 0}}},  // OPTCR
                      notes),
        context_(context) {
    on_write([this] { report_timing(); });
  }

  std::uint32_t latency() const { return value(kAcr) & kAcrLatencyMask; }

  // Reset values, and the fetch timing they give.
  void power_on() {
    reset();
    report_timing();
  }

 private:
  void report_timing() {
    const std::uint32_t acr = value(kAcr);
    context_.flash_timing_changed({acr & kAcrLatencyMask, (acr & kAcrPrften) != 0, (acr & kAcrIcen) != 0, kLineBytes});
  }

  ChipContext& context_;
};

}  // namespace chips::stm32f4
