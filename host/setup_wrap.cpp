// The register-level set-ups of the backend (a clock enable, a field
// update), wrapped at link time like the HAL's entry points: each goes to the
// board's configuration record as "set-up <register> mask <bits>", in order
// with the HAL's configuration calls, then runs.
#include <cstdio>

#include "host/hal_wrap.hpp"
#include "platform_registers.h"
#include "sim/machine/machine.hpp"
#include "sim/machine/register_file.hpp"

namespace {

[[maybe_unused]] const bool g_setup_wrap_frames_named = host_hal::name_wrapper_frames();

void record_setup(const platform_reg32_t* reg, uint32_t mask) {
  char text[48];
  std::snprintf(text, sizeof text, "set-up 0x%08X mask 0x%08X", sim::RegisterFile::bus_address(reg), mask);
  sim::Machine::active().trace(text);
}

}  // namespace

extern "C" void __real_platform_rcc_enable(platform_reg32_t* enable_register, uint32_t bit);
extern "C" void __real_platform_field_update(platform_reg32_t* reg, uint32_t mask, uint32_t value);

extern "C" void __wrap_platform_rcc_enable(platform_reg32_t* enable_register, uint32_t bit) {
  __real_platform_rcc_enable(enable_register, bit);
  record_setup(enable_register, bit);
}

extern "C" void __wrap_platform_field_update(platform_reg32_t* reg, uint32_t mask, uint32_t value) {
  __real_platform_field_update(reg, mask, value);
  record_setup(reg, mask);
}
