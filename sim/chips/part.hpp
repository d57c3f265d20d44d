// What a core needs to know of an STM32 part: where its memories lie, how
// many interrupt lines its NVIC has, and how the core identifies itself.
// Both simulators build their core from it.
#pragma once

#include <cstdint>

namespace chips {

struct Part {
  std::uint32_t flash_base = 0x0800'0000;
  std::uint32_t flash_size = 0;
  std::uint32_t sram_base = 0x2000'0000;
  std::uint32_t sram_size = 0;
  int irq_lines = 0;
  std::uint32_t cpuid = 0;      // CPUID as the part reports it
  std::uint32_t ccr_reset = 0;  // CCR after reset (STKALIGN is bit 9)
};

}  // namespace chips
