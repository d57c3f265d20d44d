// The STM32F411 system configuration controller (RM0383 §7.2): memory
// remap, peripheral mode, the EXTI line sources and the compensation cell.
// Clocked by APB2ENR.SYSCFGEN.
#pragma once

#include "sim/chips/stm32f4/register_table.hpp"

namespace chips::stm32f4 {

inline RegisterTable make_syscfg(NoteOnce& notes) {
  return RegisterTable("SYSCFG", 0x4001'3800,
                       {{0x00, {0, 3u, 0}},        // MEMRMP
                        {0x04, {0, 1u << 16, 0}},  // PMC
                        {0x08, {0, 0xFFFFu, 0}},   // EXTICR1..4
                        {0x0C, {0, 0xFFFFu, 0}},
                        {0x10, {0, 0xFFFFu, 0}},
                        {0x14, {0, 0xFFFFu, 0}},
                        {0x20, {0, 1u, 0}}},  // CMPCR
                       notes);
}

}  // namespace chips::stm32f4
