// The circular sample queue on its own: what initialisation keeps, the refusals
// at empty and full, and the slot each element lands in and leaves from as
// the indices wrap from 19 to 0.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>

#include "queue.h"

namespace {

constexpr int kCapacity = QUECU_CAPACITY;

// A queue whose slots hold 100, 101, ... and whose indices and count are
// left as `InitQuecu` must overwrite them.
SqQuecu queue_with_stale_slots() {
  SqQuecu q{};
  for (int i = 0; i < kCapacity; ++i) q.data[i] = static_cast<quecuElemtype>(100 + i);
  q.front = 7;
  q.rear = 3;
  q.size = 12;
  InitQuecu(&q);
  return q;
}

void expect_same_queue(const SqQuecu& actual, const SqQuecu& expected) {
  EXPECT_EQ(actual.front, expected.front);
  EXPECT_EQ(actual.rear, expected.rear);
  EXPECT_EQ(actual.size, expected.size);
  for (int i = 0; i < kCapacity; ++i) EXPECT_EQ(actual.data[i], expected.data[i]) << "slot " << i;
}

TEST(QueueTest, InitForgetsTheElementsButKeepsTheSlots) {
  const SqQuecu q = queue_with_stale_slots();
  EXPECT_EQ(q.front, -1);
  EXPECT_EQ(q.rear, -1);
  EXPECT_EQ(q.size, 0);
  for (int i = 0; i < kCapacity; ++i) EXPECT_EQ(q.data[i], static_cast<quecuElemtype>(100 + i)) << "slot " << i;
  SqQuecu copy = q;
  EXPECT_TRUE(QueueEmpty(&copy));
  EXPECT_FALSE(QueueFull(&copy));
}

TEST(QueueTest, RemovingFromAnEmptyQueueReturnsZeroAndChangesNothing) {
  SqQuecu q = queue_with_stale_slots();  // slot 0 holds a stale 100
  const SqQuecu before = q;
  EXPECT_EQ(deQueue(&q), 0u);
  EXPECT_EQ(deQueue(&q), 0u);
  expect_same_queue(q, before);
}

// Full right after filling (front -1, rear 19) and full with both indices
// wrapped into the middle of the slots.
TEST(QueueTest, InsertingIntoAFullQueueIsRefusedAndChangesNothing) {
  for (const int rotations : {0, 8, 19}) {
    SCOPED_TRACE(testing::Message() << "rotations " << rotations);
    SqQuecu q{};
    InitQuecu(&q);
    for (int i = 0; i < kCapacity + rotations; ++i) {
      if (i >= kCapacity) (void)deQueue(&q);
      ASSERT_TRUE(enQueue(&q, static_cast<quecuElemtype>(i + 1)));
    }
    ASSERT_TRUE(QueueFull(&q));
    const SqQuecu before = q;
    EXPECT_FALSE(enQueue(&q, 999));
    expect_same_queue(q, before);
  }
}

TEST(QueueTest, AFullQueueGivesUpSlotZeroFirstAndRefillsIt) {
  SqQuecu q{};
  InitQuecu(&q);
  for (int i = 0; i < kCapacity; ++i) ASSERT_TRUE(enQueue(&q, static_cast<quecuElemtype>(1000 + i)));
  EXPECT_EQ(q.rear, kCapacity - 1);

  EXPECT_EQ(deQueue(&q), 1000u);
  EXPECT_EQ(q.front, 0);
  EXPECT_EQ(q.size, kCapacity - 1);

  EXPECT_TRUE(enQueue(&q, 7));
  EXPECT_EQ(q.rear, 0);
  EXPECT_EQ(q.data[0], 7u);
  EXPECT_EQ(q.data[1], 1001u);
  EXPECT_TRUE(QueueFull(&q));
}

// Bursts of inserts and removals, some running into the full or empty limit,
// against a plain FIFO. The k-th element accepted since initialisation (from
// 0) must land in slot k mod 20, and the k-th removal must take that slot, so
// both indices run 0, 1, ... 19, 0, ... from -1.
TEST(QueueTest, ElementsCycleThroughTheSlotsInArrivalOrder) {
  struct Burst {
    int inserts;
    int removals;
  };
  const Burst bursts[] = {{20, 0},  {0, 20}, {1, 0}, {0, 1}, {7, 3},  {25, 0},  {0, 30},
                          {13, 13}, {19, 0}, {0, 5}, {6, 0}, {0, 21}, {39, 17}, {3, 40}};
  SqQuecu q{};
  InitQuecu(&q);
  std::deque<quecuElemtype> model;
  long accepted = 0;
  long removed = 0;
  quecuElemtype next_value = 1;

  for (const Burst& burst : bursts) {
    SCOPED_TRACE(testing::Message() << "burst +" << burst.inserts << " -" << burst.removals);
    for (int i = 0; i < burst.inserts; ++i, ++next_value) {
      const bool room = model.size() < static_cast<std::size_t>(kCapacity);
      ASSERT_EQ(enQueue(&q, next_value), room);
      if (!room) continue;
      model.push_back(next_value);
      ASSERT_EQ(q.rear, accepted % kCapacity);
      ASSERT_EQ(q.data[q.rear], next_value);
      ++accepted;
    }
    for (int i = 0; i < burst.removals; ++i) {
      if (model.empty()) {
        ASSERT_EQ(deQueue(&q), 0u);
        continue;
      }
      ASSERT_EQ(deQueue(&q), model.front());
      model.pop_front();
      ASSERT_EQ(q.front, removed % kCapacity);
      ++removed;
    }
    ASSERT_EQ(q.size, model.size());
    EXPECT_EQ(QueueEmpty(&q), model.empty());
    EXPECT_EQ(QueueFull(&q), model.size() == static_cast<std::size_t>(kCapacity));
  }
  EXPECT_GT(accepted, 3 * kCapacity);  // the bursts wrapped the indices several times
}

}  // namespace
