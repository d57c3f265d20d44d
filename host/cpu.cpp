// Host backend: the CPU primitives, acting on the simulated core.
#include "core_cm.h"
#include "sim/machine/machine.hpp"

extern "C" {

void __disable_irq(void) { sim::Machine::active().set_primask(true); }

void __enable_irq(void) { sim::Machine::active().set_primask(false); }

uint32_t __get_PRIMASK(void) { return sim::Machine::active().primask() ? 1U : 0U; }

void __NOP(void) { sim::Machine::active().spin(__builtin_return_address(0)); }

}  // extern "C"
