// The STM32F103 flash interface: ACR with the wait states and the prefetch
// buffer (RM0008 §3.3.3), which decide how instruction fetches wait; the
// key, status, control and option registers (PM0075) read their reset values
// and programming is not modelled.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/register_block.hpp"

namespace chips::stm32f1 {

class Flash final : public RegisterBlock {
 public:
  static constexpr std::uint32_t kBase = 0x4002'2000;
  // Register offsets.
  static constexpr std::uint32_t kAcr = 0x00, kKeyr = 0x04, kOptkeyr = 0x08, kSr = 0x0C, kCr = 0x10, kAr = 0x14,
                                 kObr = 0x1C, kWrpr = 0x20;
  // FLASH_ACR: LATENCY 2:0, HLFCYA 3, PRFTBE 4, PRFTBS 5 (read-only, follows PRFTBE).
  static constexpr std::uint32_t kAcrLatencyMask = 0x7u, kAcrWritable = 0x1Fu, kAcrPrftbe = 1u << 4,
                                 kAcrPrftbs = 1u << 5;
  static constexpr std::uint32_t kLineBytes = 8;  // the flash reads 64 bits at a time

  explicit Flash(ChipContext& context) : RegisterBlock("FLASH", kBase), context_(context) {}

  RegisterRead read(std::uint32_t offset) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

  // Reset values, and the fetch timing they give.
  void power_on();
  std::uint32_t latency() const { return acr_ & kAcrLatencyMask; }

 private:
  void report_timing() const;

  ChipContext& context_;
  std::uint32_t acr_ = 0x30, cr_ = 0x80, sr_ = 0;
};

}  // namespace chips::stm32f1
