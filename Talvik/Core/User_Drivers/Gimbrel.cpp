/*
 * Joystick acquisition for the transmitter: once per main-loop pass, one
 * conversion of each stick axis through ADC1, the last 20 ready readings of
 * each axis in its queue, their truncated integer mean, and that mean scaled
 * to -100 .. +100 (axis 0) or -200 .. +200 (axis 1) in Gimbrel_Value.
 *
 * ADC1 is set up by the bring-up as a two-rank regular sequence converted one
 * rank per software start, so the first start of a pass converts channel 9
 * (axis 0, PB1) and the second channel 8 (axis 1, PB0). Stopping the ADC at
 * the end of the pass powers it down and rewinds the sequence to rank 1 for
 * the next pass.
 */
#include "Gimbrel.h"

#include "adc.h"

namespace {

constexpr int kAxes = 2;
constexpr uint32_t kConversionTimeoutMs = 10;

// The raw reading of a centred stick; it scales to 0.0 on both axes.
constexpr uint32_t kRawCentre = 2048;

// value = mean * scale + offset: the 12-bit range 0 .. 4095 onto
// -100 .. +99.95 (axis 0) and -200 .. +199.90 (axis 1). Both scales are
// powers of two times an integer, so with integer means up to 4095 every
// product and sum is exact in single precision.
constexpr float kScale[kAxes] = {0.048828125f, 0.09765625f};  // 100/2048, 200/2048
constexpr float kOffset[kAxes] = {-100.0f, -200.0f};

// Starts the next rank's conversion, waits for it and, when its result is
// there, puts it into the axis queue, making room by dropping the oldest
// reading when the queue is full. A conversion that did not finish within
// the wait leaves the queue as it was; the mean then comes from the readings
// already held.
void sample_axis(SqQuecu* queue) {
  HAL_ADC_Start(&hadc1);
  HAL_ADC_PollForConversion(&hadc1, kConversionTimeoutMs);
  if ((HAL_ADC_GetState(&hadc1) & HAL_ADC_STATE_REG_EOC) == 0) return;
  const quecuElemtype reading = HAL_ADC_GetValue(&hadc1);
  if (!enQueue(queue, reading)) {
    (void)deQueue(queue);
    (void)enQueue(queue, reading);  // cannot fail: a slot was just freed
  }
}

// The truncated mean of the held readings. Readings leave only when a full
// queue takes a new one, so the held readings are exactly slots 0 .. size-1.
// An axis with no ready conversion yet reads as a centred stick.
float queue_mean(const SqQuecu* queue) {
  uint16_t held = queue->size;
  if (held > QUECU_CAPACITY) held = QUECU_CAPACITY;  // a corrupted count must not read past the slots
  if (held == 0) return static_cast<float>(kRawCentre);

  uint32_t sum = 0;  // at most 20 * 4095
  for (uint16_t slot = 0; slot < held; ++slot) sum += queue->data[slot];
  const uint8_t count = static_cast<uint8_t>(held);
  return static_cast<float>(sum / count);  // NOLINT(bugprone-integer-division): the mean is truncated on purpose
}

}  // namespace

extern "C" {

SqQuecu Gimbrel_ADC_Value_0;
SqQuecu Gimbrel_ADC_Value_1;
SqQuecu* P[2] = {&Gimbrel_ADC_Value_0, &Gimbrel_ADC_Value_1};
float Gimbrel_Value[2] = {0.0f, 0.0f};

void GimbrelInit(void) {
  InitQuecu(&Gimbrel_ADC_Value_0);
  InitQuecu(&Gimbrel_ADC_Value_1);
}

// One reading of each axis, then the raw means into Gimbrel_Value.
void Gimbrel_ADC_GetValue(void) {
  for (int axis = 0; axis < kAxes; ++axis) sample_axis(P[axis]);
  HAL_ADC_Stop(&hadc1);
  for (int axis = 0; axis < kAxes; ++axis) Gimbrel_Value[axis] = queue_mean(P[axis]);
}

// One reading of each axis, then the scaled means into Gimbrel_Value.
void Gimbrel_GetValue(void) {
  Gimbrel_ADC_GetValue();
  for (int axis = 0; axis < kAxes; ++axis) {
    // Product first, then the offset. Every intermediate is exact (see
    // kScale), so a fused multiply-add would give the same bits.
    const float scaled = Gimbrel_Value[axis] * kScale[axis];
    Gimbrel_Value[axis] = scaled + kOffset[axis];
  }
}

}  // extern "C"
