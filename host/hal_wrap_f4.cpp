// The flight board's HAL entry points, wrapped at link time for the HAL call
// record and the failing initialisation calls of the fault plan (see
// hal_wrap.hpp).
#include <cstdio>
#include <string>

#include "host/hal_wrap.hpp"
#include "stm32f4xx_hal.h"

using host_hal::hex;

namespace {

[[maybe_unused]] const bool g_wrap_f4_frames_named = host_hal::name_wrapper_frames();

std::string osc_request(const RCC_OscInitTypeDef* o) {
  if (o == nullptr) return "HAL_RCC_OscConfig null";
  char text[160];
  std::snprintf(
      text, sizeof text,
      "HAL_RCC_OscConfig type 0x%X HSE 0x%X LSE 0x%X HSI 0x%X trim %u LSI 0x%X PLL %u src 0x%X M %u N %u P %u "
      "Q %u",
      o->OscillatorType, o->HSEState, o->LSEState, o->HSIState, o->HSICalibrationValue, o->LSIState, o->PLL.PLLState,
      o->PLL.PLLSource, o->PLL.PLLM, o->PLL.PLLN, o->PLL.PLLP, o->PLL.PLLQ);
  return text;
}

}  // namespace

HOST_HAL_FAULTABLE(HAL_Init, host_hal::InitCall::kHalInit, (void), (), return "HAL_Init", return {})

HOST_HAL_FAULTABLE(HAL_RCC_OscConfig, host_hal::InitCall::kOscConfig, (RCC_OscInitTypeDef * o), (o),
                   return osc_request(o), if (o == nullptr) return "null";
                   return "type " + hex(o->OscillatorType) + ", HSE " + hex(o->HSEState) + ", HSI " + hex(o->HSIState) +
                          ", PLL " + std::to_string(o->PLL.PLLState))

HOST_HAL_CLOCK_CONFIG_WRAPPED

HOST_HAL_TRACED(void, HAL_IncTick, (void), (), return {})
