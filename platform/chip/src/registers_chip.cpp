// Chip backend: the register-level set-ups both families share. Each is a
// read-modify-write followed by a read-back of the bits set, so the write
// has reached the peripheral bus before the caller uses the peripheral.
#include "platform_registers.h"

extern "C" {

void platform_rcc_enable(platform_reg32_t* enable_register, uint32_t bit) {
  *enable_register = *enable_register | bit;
  volatile uint32_t read_back = *enable_register & bit;
  (void)read_back;
}

void platform_field_update(platform_reg32_t* reg, uint32_t mask, uint32_t value) {
  *reg = (*reg & ~mask) | (value & mask);
  volatile uint32_t read_back = *reg & mask;
  (void)read_back;
}

}  // extern "C"
