/*
 * Maps bus addresses to two static host arrays; read() and write() both go through at(), so
 * outside its windows a read gives 0 and a write is dropped.
 */
#include "sim/machine/register_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

void RegisterFile::clear() {
  std::memset(peripherals_, 0, sizeof peripherals_);
  std::memset(scs_, 0, sizeof scs_);
}

void* RegisterFile::at(std::uint32_t bus_address) {
  // 0x40000404 gives peripherals_ + 0x404; 0x40030000 is the first address past this window.
  if (bus_address >= kPeripheralBase && bus_address - kPeripheralBase < kPeripheralSize) {
    return peripherals_ + (bus_address - kPeripheralBase);
  }
  if (bus_address >= kScsBase && bus_address - kScsBase < kScsSize) {
    return scs_ + (bus_address - kScsBase);
  }
  return nullptr;
}

std::uint32_t RegisterFile::read(std::uint32_t bus_address) {
  std::uint32_t value = 0;
  // memcpy needs no host alignment of the pointer.
  if (void* p = at(bus_address)) std::memcpy(&value, p, sizeof value);
  return value;
}

void RegisterFile::write(std::uint32_t bus_address, std::uint32_t value) {
  if (void* p = at(bus_address)) std::memcpy(p, &value, sizeof value);
}

}  // namespace sim
