// A stand-in for the transmitter firmware's system module and vector table,
// for tests of the platform and the board without the real firmware: the
// clock globals, a SysTick handler that advances the HAL tick, and slots for
// a test's own reset and USART1 handlers. Its data is firmware data, put
// back at every power-on.
#pragma once

#include <array>
#include <cstdint>

#include "sim/machine/machine.hpp"

namespace test_firmware {

extern "C" {
extern int test_firmware_counter;  // starts at 7 at every power-on
}

// The vector table: reset and USART1 (IRQ 37) entries point to these.
void set_reset_body(void (*body)());
void set_usart1_body(void (*body)());
std::array<sim::Handler, 59> vectors();

}  // namespace test_firmware
