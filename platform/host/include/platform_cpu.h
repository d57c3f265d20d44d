/*
 * Host backend: the CPU primitives the firmware uses. On the chip these are
 * single instructions; on the host each one is a point where the simulated
 * board takes due interrupts, lets simulated time pass and can stop a run.
 * Every endless loop of the firmware calls __NOP(), so a loop that never
 * ends on the chip still hands control back to the simulator here.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void __disable_irq(void); /* set PRIMASK: no configurable interrupt is taken */
void __enable_irq(void);  /* clear PRIMASK */
void __NOP(void);         /* one idle cycle */
uint32_t __get_PRIMASK(void);

/* Barriers order accesses on the chip; on the host every register access
 * already takes effect in program order. */
static inline void __DSB(void) {}
static inline void __ISB(void) {}

#ifdef __cplusplus
}
#endif

/* The vector table needs no placement on the host: the simulated board reads
 * it by name. */
#define PLATFORM_VECTOR_TABLE __attribute__((used))
