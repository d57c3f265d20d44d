// Host backend: the CPU primitives, acting on the simulated core.
#include "core_cm.h"
#include "sim/machine/function_names.hpp"
#include "sim/machine/machine.hpp"

namespace {
// Where a loop around __NOP stands is the function that loops.
[[maybe_unused]] const bool g_nop_named = (sim::leave_out_of_locations("__NOP"), true);
}  // namespace

extern "C" {

void __disable_irq(void) { sim::Machine::active().set_primask(true); }

void __enable_irq(void) { sim::Machine::active().set_primask(false); }

uint32_t __get_PRIMASK(void) { return sim::Machine::active().primask() ? 1U : 0U; }

void __NOP(void) { sim::Machine::active().spin(RC_CALLER_ADDRESS()); }

}  // extern "C"
