#include "emu/block_clock.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>

namespace emu {

BlockClock::BlockClock(const Engine& engine, const CoreConfig& config, const CodeActions& actions)
    : engine_(engine), config_(config), actions_(actions) {}

void BlockClock::reset() {
  instructions_ = 0;
  cycles_ = 0;
  cycles_base_ = 0;
  time_base_ = 0;
  pending_block_ = 0;
  pending_block_size_ = 0;
  pending_count_ = 0;
  pending_cycles_ = 0;
}

bool BlockClock::set_core_hz(std::uint32_t hz) {
  if (hz == core_hz_ || hz == 0) return false;
  time_base_ = now();
  cycles_base_ = cycles_;
  core_hz_ = hz;
  return true;
}

std::uint64_t BlockClock::instructions_at(std::uint32_t pc) const {
  if (pc >= pending_block_ && pc < pending_block_ + pending_block_size_)
    return instructions_ + count_instructions(pending_block_, pc);
  return instructions_;
}

std::uint64_t BlockClock::cycles_at(std::uint32_t pc) const {
  if (pending_count_ != 0 && pc >= pending_block_ && pc < pending_block_ + pending_block_size_)
    return cycles_ + block_cycles(cost_of(pending_block_, pc, pending_flash_pointers_), pending_after_branch_);
  return cycles_;
}

void BlockClock::commit_partial_block(std::uint32_t pc) {
  if (pending_count_ == 0) return;
  branch_target_ = 0;
  // Stopped inside the block (a fault or SVC): count what ran before pc.
  if (pc >= pending_block_ && pc < pending_block_ + pending_block_size_) {
    instructions_ += count_instructions(pending_block_, pc);
    if (pc > pending_block_)
      cycles_ += block_cycles(cost_of(pending_block_, pc, pending_flash_pointers_), pending_after_branch_);
  } else {
    // The whole block ran. A branch out of it other than an exception
    // return (which pays its own cost) refills the pipeline: the block at
    // its target pays that.
    instructions_ += pending_count_;
    cycles_ += pending_cycles_;
    if (pc != pending_block_ + pending_block_size_ && pc < 0xF000'0000u) branch_target_ = pc;
  }
  pending_count_ = 0;
  pending_cycles_ = 0;
}

void BlockClock::forget_blocks() {
  blocks_.clear();
  std::fill(block_slots_.begin(), block_slots_.end(), BlockSlot{});
}

// ------------------------------------------------------------ decoding --

std::uint16_t BlockClock::count_instructions(std::uint32_t from, std::uint32_t to) const {
  std::uint16_t count = 0;
  for (std::uint32_t a = from; a < to; ++count) a += is_32bit_thumb(engine_.halfword(a)) ? 4 : 2;
  return count;
}

BlockCost BlockClock::cost_of(std::uint32_t from, std::uint32_t to, std::uint16_t flash_pointers) const {
  std::vector<std::uint16_t> code((to - from) / 2 + 1);
  for (std::size_t h = 0; h < code.size(); ++h) code[h] = engine_.halfword(from + 2 * static_cast<std::uint32_t>(h));
  return block_cost(config_.model, code, to - from,
                    CodePlace{from, config_.in_flash(from) ? &flash_timing_ : nullptr, flash_pointers});
}

std::uint16_t BlockClock::flash_pointers() const {
  const auto values = engine_.regs(std::array<int, 13>{
      UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,
      UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12});
  std::uint16_t mask = 0;
  for (std::size_t r = 0; r < values.size(); ++r) {
    // At the flash's own address: small numbers would fall in the boot alias.
    if (values[r] - config_.flash_base < config_.flash_size) mask |= static_cast<std::uint16_t>(1u << r);
  }
  return mask;
}

void BlockClock::time_block(std::uint32_t address, std::uint32_t size, const BlockInfo& info) const {
  // Which registers point into flash is taken from this run: a register a
  // block bases its loads on points into the same memory each time.
  info.flash_pointers = flash_pointers();
  const BlockCost cost = cost_of(address, address + size, info.flash_pointers);
  info.cycles = cost.cycles;
  info.cycles_after_branch = cost.cycles_after_branch;
  info.epoch = flash_epoch_;
}

const BlockClock::BlockInfo& BlockClock::block_info_miss(BlockSlot& slot, std::uint64_t key) {
  if (const auto it = blocks_.find(key); it != blocks_.end()) {
    slot = {key, &it->second};
    return it->second;
  }
  const auto address = static_cast<std::uint32_t>(key);
  const auto size = static_cast<std::uint32_t>(key >> 32);
  BlockInfo info;
  info.actions_at_start = actions_.at_block_start(address);
  info.action_inside = actions_.unhooked_inside(address, size);
  for (std::uint32_t a = address; a < address + size; ++info.instructions) {
    const std::uint16_t first = engine_.halfword(a);
    if (is_32bit_thumb(first)) {
      const std::uint16_t second = engine_.halfword(a + 2);
      if ((first & 0xFFF0u) == 0xF380u) info.changes_mask = true;  // MSR
      // Coprocessor space with coprocessor 10 or 11: the floating-point unit.
      if ((first & 0xEC00u) == 0xEC00u && ((second >> 9) & 7u) == 5u && info.fp_instruction == 0)
        info.fp_instruction = a;
      a += 4;
    } else {
      if ((first & 0xFFE8u) == 0xB660u) info.changes_mask = true;  // CPSIE / CPSID
      a += 2;
    }
  }
  const BlockInfo& stored = blocks_.emplace(key, info).first->second;
  slot = {key, &stored};
  return stored;
}

}  // namespace emu
