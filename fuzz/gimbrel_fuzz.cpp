// Fuzzer of the joystick module against a reference moving average. The
// module meets ADC1 through the HAL's names only, so here the HAL is a stand-in
// that hands out the readings and the unfinished conversions the input
// chooses: any value the 16-bit data register can hold (the stick's 12 bits
// and far above, as a left-aligned or faulty converter gives), and
// conversions that never end.
//
// Reference: per axis the last 20 ready readings, their mean truncated to
// an integer (a centred 2048 while none is held), then 100/2048 and 200/2048
// per count less 100 and 200, worked out in double precision; the module's
// single-precision results must equal it exactly.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "Gimbrel.h"
#include "adc.h"

ADC_HandleTypeDef hadc1;

namespace {

struct Conversion {
  std::uint32_t reading = 0;
  bool ends = true;
};
Conversion next_conversion[2];
int rank = 0;  // the rank the next start converts: axis 0, then axis 1
bool converted = false;
std::uint32_t data_register = 0;

}  // namespace

extern "C" {

HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef*) {
  const Conversion& c = next_conversion[rank];
  rank = (rank + 1) % 2;
  converted = c.ends;
  if (c.ends) data_register = c.reading;
  return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_PollForConversion(ADC_HandleTypeDef*, uint32_t) { return converted ? HAL_OK : HAL_TIMEOUT; }

uint32_t HAL_ADC_GetState(ADC_HandleTypeDef*) { return converted ? HAL_ADC_STATE_REG_EOC : 0U; }

uint32_t HAL_ADC_GetValue(ADC_HandleTypeDef*) {
  converted = false;  // reading the data register clears EOC
  return data_register;
}

HAL_StatusTypeDef HAL_ADC_Stop(ADC_HandleTypeDef*) {
  rank = 0;  // powering down rewinds the sequence
  return HAL_OK;
}

}  // extern "C"

namespace {

constexpr std::size_t kWindow = 20;

[[noreturn]] void mismatch(int pass, int axis, double expected, float got) {
  std::fprintf(stderr, "gimbrel_fuzz: pass %d axis %d: expected %.6f, the module gives %.6f\n", pass, axis, expected,
               static_cast<double>(got));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::deque<std::uint32_t> held[2];
  GimbrelInit();
  rank = 0;
  for (int pass = 0; pass < 200 && in.remaining_bytes() > 0; ++pass) {
    const auto what = in.ConsumeIntegralInRange(0, 15);
    if (what == 0) {
      GimbrelInit();
      held[0].clear();
      held[1].clear();
      continue;
    }
    for (int axis = 0; axis < 2; ++axis) {
      Conversion& c = next_conversion[axis];
      c.ends = in.ConsumeIntegralInRange(0, 7) != 0;
      c.reading =
          in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint32_t>(0, 4095) : in.ConsumeIntegral<std::uint16_t>();
      if (c.ends) {
        held[axis].push_back(c.reading);
        if (held[axis].size() > kWindow) held[axis].pop_front();
      }
    }
    const bool scaled = what % 2 == 0;
    if (scaled) {
      Gimbrel_GetValue();
    } else {
      Gimbrel_ADC_GetValue();
    }
    for (int axis = 0; axis < 2; ++axis) {
      std::uint64_t sum = 0;
      for (const std::uint32_t r : held[axis]) sum += r;
      const double mean = held[axis].empty() ? 2048.0 : static_cast<double>(sum / held[axis].size());
      const double span = axis == 0 ? 100.0 : 200.0;
      const double expected = scaled ? mean * span / 2048.0 - span : mean;
      if (static_cast<double>(Gimbrel_Value[axis]) != expected) mismatch(pass, axis, expected, Gimbrel_Value[axis]);
    }
  }
  return 0;
}
