// The test firmware's vector table and the bodies a test plugs into it. Kept
// out of the firmware's RAM so power-on does not forget which body to run.
#include "stm32f1xx_hal.h"
#include "tests/support/f1_test_firmware.hpp"

namespace test_firmware {
namespace {

void (*g_reset_body)() = nullptr;
void (*g_usart1_body)() = nullptr;

void reset_handler() {
  if (g_reset_body != nullptr) g_reset_body();
}
void systick_handler() { HAL_IncTick(); }
void usart1_handler() {
  if (g_usart1_body != nullptr) g_usart1_body();
}

}  // namespace

void set_reset_body(void (*body)()) { g_reset_body = body; }
void set_usart1_body(void (*body)()) { g_usart1_body = body; }

std::array<sim::Handler, 59> vectors() {
  std::array<sim::Handler, 59> table{};
  table[sim::kResetVector] = reset_handler;
  table[sim::kSysTickVector] = systick_handler;
  table[sim::kFirstIrqVector + USART1_IRQn] = usart1_handler;
  return table;
}

}  // namespace test_firmware
