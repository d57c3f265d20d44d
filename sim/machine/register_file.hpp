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
  // Every register access asks it, so it is inline.
  static std::uint32_t bus_address(const volatile void* host_address) {
    const auto p = reinterpret_cast<std::uintptr_t>(host_address);
    const std::uintptr_t peripheral = p - reinterpret_cast<std::uintptr_t>(peripherals_);
    if (peripheral < kPeripheralSize) return kPeripheralBase + static_cast<std::uint32_t>(peripheral);
    const std::uintptr_t scs = p - reinterpret_cast<std::uintptr_t>(scs_);
    if (scs < kScsSize) return kScsBase + static_cast<std::uint32_t>(scs);
    return 0;
  }

  static std::uint32_t read(std::uint32_t bus_address);
  static void write(std::uint32_t bus_address, std::uint32_t value);

 private:
  alignas(8) inline static std::uint8_t peripherals_[kPeripheralSize];
  alignas(8) inline static std::uint8_t scs_[kScsSize];
};

}  // namespace sim
