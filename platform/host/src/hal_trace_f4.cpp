// The flight board's HAL entry points, wrapped at link time for the HAL call
// record (see hal_trace.hpp).
#include <string>

#include "hal_trace.hpp"
#include "stm32f4xx_hal.h"

using host_hal::hex;

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_Init, (void), (), return {})

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_RCC_OscConfig, (RCC_OscInitTypeDef * o), (o), if (o == nullptr) return "null";
                return "type " + hex(o->OscillatorType) + ", HSE " + hex(o->HSEState) + ", HSI " + hex(o->HSIState) +
                       ", PLL " + std::to_string(o->PLL.PLLState))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_RCC_ClockConfig, (RCC_ClkInitTypeDef * c, uint32_t latency), (c, latency),
                if (c == nullptr) return "null";
                return "type " + hex(c->ClockType) + ", SYSCLK " + std::to_string(c->SYSCLKSource) + ", AHB " +
                       hex(c->AHBCLKDivider) + ", APB1 " + hex(c->APB1CLKDivider) + ", APB2 " + hex(c->APB2CLKDivider) +
                       ", latency " + std::to_string(latency))

HOST_HAL_TRACED(void, HAL_IncTick, (void), (), return {})
