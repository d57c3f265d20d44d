#include "sim/core/register_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {
namespace {

alignas(8) std::uint8_t g_peripherals[RegisterFile::kPeripheralSize];
alignas(8) std::uint8_t g_scs[RegisterFile::kScsSize];

}  // namespace

void RegisterFile::clear() {
  std::memset(g_peripherals, 0, sizeof g_peripherals);
  std::memset(g_scs, 0, sizeof g_scs);
}

void* RegisterFile::at(std::uint32_t bus_address) {
  if (bus_address >= kPeripheralBase && bus_address - kPeripheralBase < kPeripheralSize) {
    return g_peripherals + (bus_address - kPeripheralBase);
  }
  if (bus_address >= kScsBase && bus_address - kScsBase < kScsSize) {
    return g_scs + (bus_address - kScsBase);
  }
  return nullptr;
}

std::uint32_t RegisterFile::bus_address(const volatile void* host_address) {
  const auto* p = static_cast<const volatile std::uint8_t*>(host_address);
  if (p >= g_peripherals && p < g_peripherals + kPeripheralSize)
    return kPeripheralBase + static_cast<std::uint32_t>(p - g_peripherals);
  if (p >= g_scs && p < g_scs + kScsSize) return kScsBase + static_cast<std::uint32_t>(p - g_scs);
  return 0;
}

std::uint32_t RegisterFile::read(std::uint32_t bus_address) {
  std::uint32_t value = 0;
  if (void* p = at(bus_address)) std::memcpy(&value, p, sizeof value);
  return value;
}

void RegisterFile::write(std::uint32_t bus_address, std::uint32_t value) {
  if (void* p = at(bus_address)) std::memcpy(p, &value, sizeof value);
}

}  // namespace sim
