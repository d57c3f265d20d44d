/*
 * Host backend: where register blocks live. The firmware and the register
 * helpers address peripherals by their bus addresses; on the host those
 * addresses fall into a simulated register file that the simulated board
 * reads and writes. Only the peripheral window 0x40000000..0x4002FFFF and
 * the system control space 0xE000E000..0xE000EFFF exist; any other address
 * stops the simulation with a report.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void* platform_host_register_block(uint32_t bus_address);
/* Records a register-level set-up (clock enable, field update) for the board. */
void platform_host_note_register_setup(volatile uint32_t* reg, uint32_t mask);

#ifdef __cplusplus
}
#endif

#define PLATFORM_REG_BLOCK(type, bus_address) ((type*)platform_host_register_block(bus_address))
#define PLATFORM_NOTE_REGISTER_SETUP(reg, mask) platform_host_note_register_setup((reg), (mask))
