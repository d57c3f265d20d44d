// Host backend: the CPU primitives and the interrupt controller's enable
// registers, acting on the simulated core.
#include <cstdio>

#include "core_cm.h"
#include "sim/core/machine.hpp"
#include "sim/core/register_file.hpp"

namespace {

// The set-enable register of a line: write-one-to-set on the chip, kept as
// the enabled set here.
volatile uint32_t& enable_word(int32_t irq) { return NVIC->ISER[static_cast<uint32_t>(irq) >> 5]; }

}  // namespace

extern "C" {

void __disable_irq(void) { sim::Machine::active().set_primask(true); }

void __enable_irq(void) { sim::Machine::active().set_primask(false); }

uint32_t __get_PRIMASK(void) { return sim::Machine::active().primask() ? 1U : 0U; }

void __NOP(void) { sim::Machine::active().spin(__builtin_return_address(0)); }

void NVIC_EnableIRQ(int32_t IRQn) {
  if (IRQn < 0) return;
  enable_word(IRQn) = enable_word(IRQn) | (1UL << (static_cast<uint32_t>(IRQn) & 0x1FUL));
  // An interrupt already pending is taken as soon as it is enabled.
  sim::Machine::active().interrupts_changed();
}

void NVIC_DisableIRQ(int32_t IRQn) {
  if (IRQn < 0) return;
  enable_word(IRQn) = enable_word(IRQn) & ~(1UL << (static_cast<uint32_t>(IRQn) & 0x1FUL));
}

uint32_t NVIC_GetEnableIRQ(int32_t IRQn) {
  if (IRQn < 0) return 0U;
  return (enable_word(IRQn) >> (static_cast<uint32_t>(IRQn) & 0x1FUL)) & 1UL;
}

}  // extern "C"

extern "C" void platform_host_note_register_setup(volatile uint32_t* reg, uint32_t mask) {
  char text[48];
  std::snprintf(text, sizeof text, "set-up 0x%08X mask 0x%08X", sim::RegisterFile::bus_address(reg), mask);
  sim::Machine::active().trace(text);
}
