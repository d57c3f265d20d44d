// Placeholder: the circular queue is being written.
#include "queue.h"

extern "C" {
void InitQuecu(SqQuecu* Q) { (void)Q; }
bool QueueEmpty(SqQuecu* Q) { return Q->size == 0; }
bool QueueFull(SqQuecu* Q) { return Q->size == QUECU_CAPACITY; }
bool enQueue(SqQuecu* Q, quecuElemtype e) { (void)Q; (void)e; return false; }
quecuElemtype deQueue(SqQuecu* Q) { (void)Q; return 0; }
}
