// The bus prescalers of the STM32 clock tree, the same on the F1 and the F4
// (RM0008 §7.3.2, RM0383 §6.3.3): HPRE divides SYSCLK by 1 to 512, PPREx
// divides HCLK by 1 to 16; both as right shifts.
#pragma once

#include <array>
#include <cstdint>

namespace chips {

constexpr std::array<std::uint8_t, 16> kAhbShift{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
constexpr std::array<std::uint8_t, 8> kApbShift{0, 0, 0, 0, 1, 2, 3, 4};
static_assert(kAhbShift.size() == 16 && kApbShift.size() == 8);

}  // namespace chips
