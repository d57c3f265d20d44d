/*
 * Host backend: where register blocks live and what a register is. The
 * firmware and the chip backend address peripherals by their bus addresses
 * through the same register structs as on the chip; on the host each field
 * is an access object, so every read and write of a register becomes a read
 * or write of the simulated chip's model of it, in program order, with the
 * access's width. Only the peripheral window 0x40000000..0x4002FFFF and the
 * system control space 0xE000E000..0xE000EFFF exist; any other address stops
 * the simulation with a report.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void* platform_host_register_block(uint32_t bus_address);
/* One register access of `bytes` (1 or 4) bytes at the register's place in a block. */
uint32_t platform_host_register_read(const void* reg, uint32_t bytes);
void platform_host_register_write(void* reg, uint32_t value, uint32_t bytes);

/* The bounds of a busy wait, every read between them a poll of the same
 * register: the simulated board lets time run on to when the register can
 * change while the polls find the same value. */
void platform_poll_begin(void);
void platform_poll_end(void);

#ifdef __cplusplus
}

namespace platform_host {

// A register as the firmware sees it: it converts to its value and takes
// assignments and compound assignments, each a read or write on the bus. It
// occupies the register's bytes so the structs keep the chip's layout.
template <typename Word>
class Register {
 public:
  Register() = default;
  Register(const Register&) = delete;

  operator Word() const { return static_cast<Word>(platform_host_register_read(this, sizeof(Word))); }
  Register& operator=(Word value) {
    platform_host_register_write(this, value, sizeof(Word));
    return *this;
  }
  Register& operator=(const Register& other) { return *this = static_cast<Word>(other); }
  Register& operator|=(Word bits) { return *this = static_cast<Word>(static_cast<Word>(*this) | bits); }
  Register& operator&=(Word bits) { return *this = static_cast<Word>(static_cast<Word>(*this) & bits); }
  Register& operator^=(Word bits) { return *this = static_cast<Word>(static_cast<Word>(*this) ^ bits); }

 private:
  [[maybe_unused]] Word bytes_;
};

}  // namespace platform_host

typedef platform_host::Register<uint32_t> platform_reg32_t;
typedef platform_host::Register<uint8_t> platform_reg8_t;
#endif

#define PLATFORM_REG_BLOCK(type, bus_address) ((type*)platform_host_register_block(bus_address))
