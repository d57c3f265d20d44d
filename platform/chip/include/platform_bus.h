/*
 * Chip backend: where register blocks live and what a register is. Every
 * peripheral's registers sit at its bus address from the memory map of the
 * reference manual (RM0008 §3.3 for the STM32F103, RM0383 §2.3 for the
 * STM32F411) and are reached through a pointer to the peripheral's register
 * struct, whose fields are plain volatile words and bytes.
 */
#pragma once

#include <stdint.h>

#define PLATFORM_REG_BLOCK(type, bus_address) ((type*)(uintptr_t)(bus_address))

typedef volatile uint32_t platform_reg32_t;
typedef volatile uint8_t platform_reg8_t;

/* The bounds of a busy wait, every read between them a poll of the same
 * register: a simulator lets time run on while the polls find the same
 * value. On the chip the polls simply go on; these are nothing. */
static inline void platform_poll_begin(void) {}
static inline void platform_poll_end(void) {}
