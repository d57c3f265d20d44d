// The simulated register file behind the host backend's register blocks:
// plain memory standing in for the peripheral window and the system control
// space, so register-level code (clock enables, priority registers, SysTick)
// reads and writes the same layout as on the chip. The board sets reset
// values at power-on and reads what the firmware wrote.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class RegisterFile {
 public:
  static constexpr std::uint32_t kPeripheralBase = 0x40000000u;
  static constexpr std::uint32_t kPeripheralSize = 0x00030000u;
  static constexpr std::uint32_t kScsBase = 0xE000E000u;
  static constexpr std::uint32_t kScsSize = 0x00001000u;

  // Zeroes every register.
  static void clear();
  // The host address of the register at `bus_address`, or nullptr when the
  // address lies outside the simulated windows.
  static void* at(std::uint32_t bus_address);

  // The bus address of a host register address, or 0 when outside the file.
  static std::uint32_t bus_address(const volatile void* host_address);

  static std::uint32_t read(std::uint32_t bus_address);
  static void write(std::uint32_t bus_address, std::uint32_t value);
};

}  // namespace sim
