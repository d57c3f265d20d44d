/*
 * What the start-up modules need from the platform: the vector table's entry
 * type, the top of the stack from the link, and the run-time start-up that
 * copies the initialised data, zeroes the rest and calls main.
 */
#pragma once

#include <stdint.h>

#include "platform_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*IsrHandler)(void);

/* One word of the vector table: word 0 holds the initial stack pointer,
 * every other word a handler's address (0 in reserved words). */
typedef union {
  IsrHandler handler;
  const void* stack_top;
} IsrVector;

extern uint32_t _estack; /* one past the top of the stack */

/* Initialised data copied from flash, zero-initialised data cleared, then
 * main called. Returns only if main does. */
void platform_runtime_start(void);

#ifdef __cplusplus
}
#endif
