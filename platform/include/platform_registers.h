/*
 * Register-level set-ups shared by both chips: a clock enable with its
 * read-back, and a field update with its read-back. The read-back makes sure
 * the write has reached the peripheral bus before the next access (the
 * reference manuals ask for a delay after an RCC enable before the
 * peripheral is used).
 *
 * A backend may define PLATFORM_NOTE_REGISTER_SETUP(reg, mask) to observe
 * these set-ups; the host backend records them for the simulated board.
 */
#pragma once

#include <stdint.h>

#include "platform_bus.h"

#ifndef PLATFORM_NOTE_REGISTER_SETUP
#define PLATFORM_NOTE_REGISTER_SETUP(reg, mask) ((void)0)
#endif

#ifdef __cplusplus
extern "C" {
#endif

static inline void platform_rcc_enable(platform_reg32_t* enable_register, uint32_t bit) {
  *enable_register = *enable_register | bit;
  volatile uint32_t read_back = *enable_register & bit;
  (void)read_back;
  PLATFORM_NOTE_REGISTER_SETUP(enable_register, bit);
}

static inline void platform_field_update(platform_reg32_t* reg, uint32_t mask, uint32_t value) {
  *reg = (*reg & ~mask) | (value & mask);
  volatile uint32_t read_back = *reg & mask;
  (void)read_back;
  PLATFORM_NOTE_REGISTER_SETUP(reg, mask);
}

#ifdef __cplusplus
}
#endif
