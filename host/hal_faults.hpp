// Faults at the HAL's level, chosen before power-on: an initialisation call
// that fails with a status of the user's choice, and SPI transfers that fail
// before they reach the bus. The host build's link-time wrappers answer in
// place of the real call (host/hal_wrap.hpp); the emulator acts them out on
// the image as it is. Faults of the hardware itself (a crystal that never
// starts, a conversion that never ends) are the board's (sim/core/fault_plan.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/core/fault_plan.hpp"

namespace host_hal {

// Initialisation calls a fault can make fail.
enum class InitCall : std::uint8_t {
  kHalInit,
  kOscConfig,
  kClockConfig,
  kPeriphClkConfig,
  kAdcInit,
  kAdcConfigChannel,
  kSpiInit,
  kUartInit,
};

const char* to_string(InitCall call);

struct InitFailure {
  InitCall call = InitCall::kOscConfig;
  std::uint32_t occurrence = 0;  // which call of that kind fails, counting from 0
  std::uint8_t status = 1;       // the status it returns (HAL_ERROR, HAL_BUSY, HAL_TIMEOUT)
};

// Transfers of the SPI bus, counted from 0 since power-on, that fail.
struct SpiFault {
  sim::IndexPattern transfers;
  std::uint8_t status = 1;  // HAL_ERROR and HAL_BUSY return at once, HAL_TIMEOUT after the time-out
};

struct HalFaultPlan {
  std::optional<InitFailure> init_failure;
  std::vector<SpiFault> spi_faults;
};

}  // namespace host_hal
