/*
 * Register-level set-ups shared by both chips: a clock enable with its
 * read-back, and a field update with its read-back. The read-back makes sure
 * the write has reached the peripheral bus before the next access (the
 * reference manuals ask for a delay after an RCC enable before the
 * peripheral is used).
 *
 * They are functions of the backend rather than inline code, so a build that
 * wants to see them (the host build keeps a record of the board's set-up)
 * can wrap them at link time.
 */
#pragma once

#include <stdint.h>

#include "platform_bus.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets `bit` in a clock enable register and reads it back. */
void platform_rcc_enable(platform_reg32_t* enable_register, uint32_t bit);
/* Replaces the bits of `mask` in `reg` with those of `value` and reads them back. */
void platform_field_update(platform_reg32_t* reg, uint32_t mask, uint32_t value);

#ifdef __cplusplus
}
#endif
