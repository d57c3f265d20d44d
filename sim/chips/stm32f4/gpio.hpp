// The STM32F411 GPIO ports A to E and H (RM0383 §8.4), at their reset
// values: the serial-wire and JTAG pins come up in their debug function
// (PA13..PA15, PB3, PB4). Nothing on the flight board drives or reads a pin,
// so the ports hold what is written. Each is clocked by its AHB1ENR bit.
#pragma once

#include <cstdint>
#include <string>

#include "sim/chips/stm32f4/register_table.hpp"

namespace chips::stm32f4 {

// `index` is the port's bit in AHB1ENR: A..E are 0..4, H is 7.
inline RegisterTable make_gpio(int index, NoteOnce& notes) {
  const std::uint32_t moder = index == 0 ? 0xA800'0000u : index == 1 ? 0x0000'0280u : 0u;
  const std::uint32_t ospeedr = index == 0 ? 0x0C00'0000u : index == 1 ? 0x0000'00C0u : 0u;
  const std::uint32_t pupdr = index == 0 ? 0x6400'0000u : index == 1 ? 0x0000'0100u : 0u;
  return RegisterTable(std::string("GPIO") + static_cast<char>('A' + index),
                       0x4002'0000u + 0x400u * static_cast<std::uint32_t>(index),
                       {{0x00, {moder, ~0u, 0}},    // MODER
                        {0x04, {0, 0xFFFFu, 0}},    // OTYPER
                        {0x08, {ospeedr, ~0u, 0}},  // OSPEEDR
                        {0x0C, {pupdr, ~0u, 0}},    // PUPDR
                        {0x10, {0, 0, 0}},          // IDR
                        {0x14, {0, 0xFFFFu, 0}},    // ODR
                        {0x18, {0, 0, 0}},          // BSRR (write-only, reads 0)
                        {0x1C, {0, 0x1FFFFu, 0}},   // LCKR
                        {0x20, {0, ~0u, 0}},        // AFRL
                        {0x24, {0, ~0u, 0}}},       // AFRH
                       notes);
}

}  // namespace chips::stm32f4
