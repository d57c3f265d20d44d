// The STM32F411 power controller (RM0383 §5.5): CR with the regulator
// voltage scale (scale 2 after reset, VOS = 0b10) and CSR. CWUF and CSBF
// read as 0. Clocked by APB1ENR.PWREN.
#pragma once

#include "sim/chips/stm32f4/register_table.hpp"

namespace chips::stm32f4 {

inline RegisterTable make_pwr(NoteOnce& notes) {
  return RegisterTable("PWR", 0x4000'7000, {{0x00, {0x0000'8000u, 0xEFF3u, 0}}, {0x04, {0x4000u, 0x300u, 0}}}, notes);
}

}  // namespace chips::stm32f4
