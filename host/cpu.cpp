// Host backend: the CPU primitives, acting on the simulated core.
#include <cstdio>

#include "core_cm.h"
#include "sim/core/machine.hpp"
#include "sim/core/register_file.hpp"

extern "C" {

void __disable_irq(void) { sim::Machine::active().set_primask(true); }

void __enable_irq(void) { sim::Machine::active().set_primask(false); }

uint32_t __get_PRIMASK(void) { return sim::Machine::active().primask() ? 1U : 0U; }

void __NOP(void) { sim::Machine::active().spin(__builtin_return_address(0)); }

}  // extern "C"

extern "C" void platform_host_note_register_setup(const void* reg, uint32_t mask) {
  char text[48];
  std::snprintf(text, sizeof text, "set-up 0x%08X mask 0x%08X", sim::RegisterFile::bus_address(reg), mask);
  sim::Machine::active().trace(text);
}
