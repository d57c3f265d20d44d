// The flight board's HAL entry points, wrapped at link time for the HAL call
// record and the failing initialisation calls of the fault plan (see
// hal_wrap.hpp).
#include <cstdio>
#include <string>

#include "host/hal_wrap.hpp"
#include "stm32f4xx_hal.h"

using host_hal::hex;

namespace {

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

std::string clock_request(const RCC_ClkInitTypeDef* c, uint32_t latency) {
  if (c == nullptr) return "HAL_RCC_ClockConfig null";
  char text[128];
  std::snprintf(text, sizeof text, "HAL_RCC_ClockConfig type 0x%X SYSCLK %u AHB 0x%X APB1 0x%X APB2 0x%X latency %u",
                c->ClockType, c->SYSCLKSource, c->AHBCLKDivider, c->APB1CLKDivider, c->APB2CLKDivider, latency);
  return text;
}

}  // namespace

HOST_HAL_FAULTABLE(HAL_Init, sim::InitCall::kHalInit, (void), (), return "HAL_Init", return {})

HOST_HAL_FAULTABLE(HAL_RCC_OscConfig, sim::InitCall::kOscConfig, (RCC_OscInitTypeDef * o), (o), return osc_request(o),
                   if (o == nullptr) return "null";
                   return "type " + hex(o->OscillatorType) + ", HSE " + hex(o->HSEState) + ", HSI " + hex(o->HSIState) +
                          ", PLL " + std::to_string(o->PLL.PLLState))

HOST_HAL_FAULTABLE(HAL_RCC_ClockConfig, sim::InitCall::kClockConfig, (RCC_ClkInitTypeDef * c, uint32_t latency),
                   (c, latency), return clock_request(c, latency), if (c == nullptr) return "null";
                   return "type " + hex(c->ClockType) + ", SYSCLK " + std::to_string(c->SYSCLKSource) + ", AHB " +
                          hex(c->AHBCLKDivider) + ", APB1 " + hex(c->APB1CLKDivider) + ", APB2 " +
                          hex(c->APB2CLKDivider) + ", latency " + std::to_string(latency))

HOST_HAL_TRACED(void, HAL_IncTick, (void), (), return {})
