/*
 * Fixed-capacity circular queue of raw joystick readings, held by value.
 *
 * `front` is the slot just before the oldest element and `rear` the slot of
 * the newest; both start at -1 and advance 19 -> 0, anything else -> +1.
 * Full and empty are decided by `size` alone. Not reentrant; main loop only.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#define QUECU_CAPACITY 20

typedef uint32_t quecuElemtype;

typedef struct {
  quecuElemtype data[QUECU_CAPACITY];
  int front;
  int rear;
  uint16_t size;
} SqQuecu;

#ifdef __cplusplus
extern "C" {
#endif

void InitQuecu(SqQuecu* Q);
bool QueueEmpty(SqQuecu* Q);
bool QueueFull(SqQuecu* Q);
bool enQueue(SqQuecu* Q, quecuElemtype e);
quecuElemtype deQueue(SqQuecu* Q);

#ifdef __cplusplus
}
#endif
