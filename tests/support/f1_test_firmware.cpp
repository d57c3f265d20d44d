// Firmware data of the test firmware: put back at every power-on.
#include "tests/support/f1_test_firmware.hpp"

#include "stm32f1xx_hal.h"

extern "C" {
uint32_t SystemCoreClock = 16000000U;
const uint8_t AHBPrescTable[16U] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
const uint8_t APBPrescTable[8U] = {0, 0, 0, 0, 1, 2, 3, 4};
int test_firmware_counter = 7;
}
