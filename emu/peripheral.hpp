// A memory-mapped register block of the emulated chip. The core hands each
// access to the block that covers its address, with the offset of the 32-bit
// register and the byte lanes the access touches; a block answers whether it
// has a register there, so accesses that no model covers can be reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace emu {

class Peripheral {
 public:
  virtual ~Peripheral() = default;

  virtual const char* name() const = 0;
  virtual std::uint32_t base() const = 0;
  virtual std::uint32_t size() const = 0;

  // Reads the 32-bit register at `offset` (a multiple of 4); nullopt when the
  // block has no register there.
  virtual std::optional<std::uint32_t> read(std::uint32_t offset) = 0;
  // Writes the bytes of `value` selected by `lanes` (0xFF for the low byte,
  // 0xFFFF for a halfword, 0xFFFFFFFF for a word, shifted to the accessed
  // address) to the register at `offset`; false when there is no register.
  virtual bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) = 0;

 protected:
  // The usual register: the written lanes replace the old bytes.
  static std::uint32_t merge(std::uint32_t old, std::uint32_t value, std::uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
  }
};

}  // namespace emu
