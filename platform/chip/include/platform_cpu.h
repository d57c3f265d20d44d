/*
 * Chip backend: the CPU primitives as the Cortex-M instructions they are,
 * and the placement of the vector table. The compiler may not move memory
 * accesses across the interrupt mask changes or the barriers ("memory"
 * clobber), nor drop a no-op, so a loop around __NOP() stays a loop.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Set PRIMASK: no configurable interrupt is taken until __enable_irq. */
static inline void __disable_irq(void) { __asm volatile("cpsid i" ::: "memory"); }

/* Clear PRIMASK. */
static inline void __enable_irq(void) { __asm volatile("cpsie i" ::: "memory"); }

static inline void __NOP(void) { __asm volatile("nop"); }

static inline uint32_t __get_PRIMASK(void) {
  uint32_t primask;
  __asm volatile("mrs %0, primask" : "=r"(primask));
  return primask;
}

/* Barriers for the backend itself: a write to the interrupt controller has
 * taken effect (DSB) before the next instruction is fetched (ISB). */
static inline void __DSB(void) { __asm volatile("dsb 0xF" ::: "memory"); }
static inline void __ISB(void) { __asm volatile("isb 0xF" ::: "memory"); }

#ifdef __cplusplus
}
#endif

/* The table goes into its own section, which the linker script puts first in
 * flash and keeps although nothing refers to it. */
#define PLATFORM_VECTOR_TABLE __attribute__((used, section(".isr_vector")))
