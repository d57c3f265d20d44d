/*
 * Fixed-capacity circular queue of raw joystick readings. The joystick module
 * keeps one per stick axis; a full queue refuses new readings, so the caller
 * drops the oldest itself before retrying. Nothing is allocated: the queue is
 * held by value and only its indices and count change.
 *
 * Full and empty are decided by `size` alone, never by comparing `front` with
 * `rear`, so all 20 slots are usable.
 */
#include "queue.h"

namespace {

// The next slot after `index`: 19 wraps to 0 and -1 (a freshly initialised
// queue) moves to 0. Every reachable index lies in -1 .. 19; an index outside
// that range can only come from corrupted memory, and is sent to slot 0 so
// that no access ever leaves `data`.
int next_slot(int index) {
  if (index >= -1 && index < QUECU_CAPACITY - 1) return index + 1;
  return 0;
}

}  // namespace

extern "C" {

// Forgets the held elements. The slots keep their old contents: they are
// overwritten as new elements arrive, and nothing reads a slot it does not hold.
void InitQuecu(SqQuecu* Q) {
  Q->front = -1;
  Q->rear = -1;
  Q->size = 0;
}

bool QueueEmpty(SqQuecu* Q) { return Q->size == 0; }

bool QueueFull(SqQuecu* Q) { return Q->size == QUECU_CAPACITY; }

// Inserts `e` as the newest element; false, with the queue untouched, when full.
bool enQueue(SqQuecu* Q, quecuElemtype e) {
  if (QueueFull(Q)) return false;
  Q->rear = next_slot(Q->rear);
  Q->data[Q->rear] = e;
  ++Q->size;
  return true;
}

// Removes and returns the oldest element; 0, with the queue untouched, when
// empty (a held reading of 0 is indistinguishable: callers check QueueEmpty).
quecuElemtype deQueue(SqQuecu* Q) {
  if (QueueEmpty(Q)) return 0;
  Q->front = next_slot(Q->front);
  const quecuElemtype oldest = Q->data[Q->front];
  --Q->size;
  return oldest;
}

}  // extern "C"
