/*
 * Fills the page table that block_at() reads inline, and searches for the blocks outside the
 * peripheral window.
 */
#include "sim/machine/register_bus.hpp"

namespace sim {

void RegisterBus::attach(chips::RegisterBlock& block) {
  blocks_.push_back(&block);
  // 64 bits keep the end of a block at the top of the address space from wrapping to 0.
  const std::uint64_t end = std::uint64_t{block.base()} + block.size();
  for (std::uint64_t page = block.base() & ~(kPageSize - 1); page < end; page += kPageSize) {
    const std::uint64_t index = (page - RegisterFile::kPeripheralBase) / kPageSize;
    if (page >= RegisterFile::kPeripheralBase && index < pages_.size()) pages_[index] = {&block, block.base()};
  }
}

RegisterBus::Mapped RegisterBus::block_outside_window(std::uint32_t address) {
  // An address below the base wraps to a large offset, so one compare checks both ends.
  if (address - last_block_.base < last_size_) return last_block_;
  if (system_.block != nullptr && address - system_.base < system_size_) {
    last_block_ = system_;
    last_size_ = system_size_;
    return last_block_;
  }
  for (chips::RegisterBlock* block : blocks_) {
    if (address - block->base() < block->size()) {
      last_block_ = {block, block->base()};
      last_size_ = block->size();
      return last_block_;
    }
  }
  return {};
}

}  // namespace sim
