// The far end of the register seam: every access of the firmware and the
// chip backend to a register field arrives here and goes over the powered
// board's bus, and the backend's wait loops say where their polls begin and
// end.
#include <cstdio>
#include <cstdlib>

#include "platform_bus.h"
#include "sim/machine/function_names.hpp"
#include "sim/machine/machine.hpp"
#include "sim/machine/register_file.hpp"

extern "C" void* platform_host_register_block(uint32_t bus_address) {
  void* block = sim::RegisterFile::at(bus_address);
  if (block == nullptr) {
    // On the chip this would be a bus fault; here it is a defect in the
    // firmware or the platform, so stop with the address.
    std::fprintf(stderr, "simulated board: access to unmapped register address 0x%08X\n", bus_address);
    std::abort();
  }
  return block;
}

namespace {

// Where an access was made is the code that called the seam.
[[maybe_unused]] const bool g_seam_named = (sim::leave_out_of_locations("platform_host"), true);

std::uint32_t bus_address_of(const void* reg) {
  const std::uint32_t address = sim::RegisterFile::bus_address(reg);
  if (address == 0) {
    std::fprintf(stderr, "simulated board: register access outside the register blocks at %p\n", reg);
    std::abort();
  }
  return address;
}

}  // namespace

// The register seam: every access of the firmware and the chip backend to a
// register field. With a board powered it goes over the board's bus; without
// one (a test poking registers before any board exists) to plain memory.
extern "C" uint32_t platform_host_register_read(const void* reg, uint32_t bytes) {
  const std::uint32_t address = bus_address_of(reg);
  if (sim::Machine* machine = sim::Machine::active_or_null()) return machine->bus_read(address, bytes);
  const std::uint32_t word = sim::RegisterFile::read(address & ~3u);
  return bytes == 4 ? word : (word >> (8 * (address & 3u))) & 0xFFu;
}

extern "C" void platform_host_register_write(void* reg, uint32_t value, uint32_t bytes) {
  const std::uint32_t address = bus_address_of(reg);
  if (sim::Machine* machine = sim::Machine::active_or_null()) {
    machine->bus_write(address, value, bytes);
    return;
  }
  if (bytes == 4) {
    sim::RegisterFile::write(address, value);
  } else {
    *static_cast<std::uint8_t*>(sim::RegisterFile::at(address)) = static_cast<std::uint8_t>(value);
  }
}

extern "C" void platform_poll_begin(void) {
  if (sim::Machine* machine = sim::Machine::active_or_null()) machine->poll_begin();
}

extern "C" void platform_poll_end(void) {
  if (sim::Machine* machine = sim::Machine::active_or_null()) machine->poll_end();
}
