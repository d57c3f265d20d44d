// The register bus of the simulated core: which register block answers at a
// bus address. The chip's blocks sit in the peripheral window, looked up by
// a table of 1 KiB pages; the system control space is the core's own block;
// an address no block covers is plain memory in the register file, which no
// model answers. Every
// access of the firmware comes here, so the common lookup is inline.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/chips/register_block.hpp"
#include "sim/machine/register_file.hpp"

namespace sim {

class RegisterBus {
 public:
  // The block at a bus address, with its base; a null block where no block is.
  struct Mapped {
    chips::RegisterBlock* block = nullptr;
    std::uint32_t base = 0;
  };

  // Puts a chip's register block on the bus.
  void attach(chips::RegisterBlock& block);
  // The core's system control space, `size` bytes from `base`: looked up
  // after the block last used, before the chip's blocks outside the window.
  void attach_system(chips::RegisterBlock& block, std::uint32_t base, std::uint32_t size) {
    system_ = {&block, base};
    system_size_ = size;
  }

  Mapped block_at(std::uint32_t address) {
    const std::uint32_t offset = address - RegisterFile::kPeripheralBase;
    if (offset < RegisterFile::kPeripheralSize)
      return pages_[offset / kPageSize];  // every block here spans whole pages
    return block_outside_window(address);
  }
  // The word at an aligned address, and whether a model answered: the
  // block's register (0 where the block models none), or else the register
  // file's memory, which no model answers.
  struct Word {
    std::uint32_t value = 0;
    bool modelled = false;
  };
  Word read(std::uint32_t aligned) {
    const Mapped mapped = block_at(aligned);
    if (mapped.block == nullptr) [[unlikely]]
      return {RegisterFile::read(aligned), false};
    const chips::RegisterRead read = mapped.block->read(aligned - mapped.base);
    return {read.value_or(0), read.has_value()};
  }
  std::uint32_t read_word(std::uint32_t aligned) { return read(aligned).value; }
  // Writes the `lanes` of `value` at an aligned address; false when no model
  // takes it: a block that models no register there, or the register file's
  // memory, which keeps it.
  bool write_word(std::uint32_t aligned, std::uint32_t value, std::uint32_t lanes) {
    if (const Mapped mapped = block_at(aligned); mapped.block != nullptr) [[likely]]
      return mapped.block->write(aligned - mapped.base, value, lanes);
    RegisterFile::write(aligned, (RegisterFile::read(aligned) & ~lanes) | (value & lanes));
    return false;
  }

 private:
  Mapped block_outside_window(std::uint32_t address);

  static constexpr std::uint32_t kPageSize = 0x400u;
  std::vector<chips::RegisterBlock*> blocks_;
  // The block at each page of the peripheral window, for a lookup without
  // asking the blocks.
  std::array<Mapped, RegisterFile::kPeripheralSize / kPageSize> pages_{};
  Mapped system_;
  std::uint32_t system_size_ = 0;
  // Accesses come in runs on one block: the last block's window is kept
  // without asking it again.
  Mapped last_block_;
  std::uint32_t last_size_ = 0;
};

}  // namespace sim
