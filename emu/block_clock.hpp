// The emulated core's time: instructions and clock cycles counted per
// translation block of the engine, by the cost model of cycle_model.hpp
// (instruction timings, pipeline refills, and the flash wait states FLASH_ACR
// holds), at the core clock the chip's clock tree sets.
//
// The engine's block hook runs before each block: the block before it has
// then run to its end, and is counted; the new one is pending until the next
// hook (or until the engine stops inside it, when only what ran before the
// stop is counted). Counts are thus exact at block boundaries, and exact at
// any instruction of the pending block on request (cycles_at). A block's
// facts (its length, its cost, its flash loads, the actions at its start)
// are decoded once and kept; the costs are worked out anew when FLASH_ACR
// changes.
//
// This sits on the block hook's path, which runs for every block executed:
// what the hook calls is inline here, and a direct-mapped cache sits in
// front of the decoded blocks, whose hash lookup would show in the profile.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "emu/core_config.hpp"
#include "emu/cycle_model.hpp"
#include "emu/engine.hpp"
#include "emu/probes.hpp"
#include "sim/chips/flash_timing.hpp"
#include "sim/core/sim_time.hpp"

namespace emu {

class BlockClock {
 public:
  BlockClock(const Engine& engine, const CoreConfig& config, const CodeActions& actions);
  BlockClock(const BlockClock&) = delete;
  BlockClock& operator=(const BlockClock&) = delete;

  // A translation block's decoded facts.
  struct BlockInfo {
    std::uint16_t instructions = 0;
    // Cycles with the flash timing of `epoch` (recomputed when FLASH_ACR
    // changes), entered by falling through and by a taken branch.
    mutable std::uint32_t cycles = 0;
    mutable std::uint32_t cycles_after_branch = 0;
    mutable std::uint32_t epoch = ~0u;
    // Registers that held flash addresses at its entry when it was timed.
    mutable std::uint16_t flash_pointers = 0;
    // on_execute actions at its first instruction, run by the block hook
    const CodeActions::Actions* actions_at_start = nullptr;
    std::uint32_t action_inside = 0;   // an action address inside it that has no engine code hook yet
    bool changes_mask = false;         // CPSIE/CPSID or MSR: the execution priority may change
    std::uint32_t fp_instruction = 0;  // address of the first FP instruction, 0 if none
  };

  // Power-on: counts and time zero, nothing pending. The clock rate and the
  // flash timing stay as the chip's registers left them.
  void reset();

  // --- counts and time ---------------------------------------------------
  std::uint64_t instructions() const { return instructions_; }
  std::uint64_t cycles() const { return cycles_; }
  // The time from the cycles counted so far at the clock of each stretch.
  SimTime now() const { return time_base_ + sim::cycles_to_time(cycles_ - cycles_base_, core_hz_); }
  // The cycle count at which the time reaches `until`, at the present clock.
  std::uint64_t cycles_by(SimTime until) const {
    return cycles_base_ + sim::cycles_until(until - time_base_, core_hz_);
  }
  // Counts when the instruction at `pc`, in the block being executed, is
  // reached (for hooks at code addresses).
  std::uint64_t instructions_at(std::uint32_t pc) const;
  std::uint64_t cycles_at(std::uint32_t pc) const;

  std::uint32_t core_hz() const { return core_hz_; }
  // The clock tree changed the core clock; time keeps its rate per cycle.
  // False when the clock stays as it was.
  bool set_core_hz(std::uint32_t hz);
  // FLASH_ACR changed: fetches from flash wait as `timing` says from now on.
  void set_flash_timing(const FlashTiming& timing) {
    flash_timing_ = timing;
    ++flash_epoch_;  // every block's cost is worked out anew
  }
  const FlashTiming& flash_timing() const { return flash_timing_; }
  // Cycles a jump to `target` outside the code's own branches (an exception
  // entry or return) waits for its first fetch beyond the refill.
  std::uint32_t extra_refill_to(std::uint32_t target) const {
    return refill_cycles(flash_timing_, config_.in_flash(target)) - kPipelineRefill;
  }
  // Cycles spent outside blocks: exception entry and return.
  void add_cycles(std::uint64_t cycles) { cycles_ += cycles; }
  // Sleep (WFI) until the cycle count `wake`.
  void sleep_until(std::uint64_t wake) { cycles_ = std::max(cycles_, wake); }

  // --- the block hook ----------------------------------------------------
  // The block before the one at `address` has run to its end; when it did
  // not fall through to this one, its last instruction was a taken branch.
  void previous_block_ran(std::uint32_t address) {
    if (pending_count_ != 0) {
      instructions_ += pending_count_;
      cycles_ += pending_cycles_;
      branch_target_ = address != pending_block_ + pending_block_size_ ? address : 0;
      pending_count_ = 0;
    }
  }
  // The block's decoded facts: from the cache, decoded on a miss.
  const BlockInfo& block_info(std::uint32_t address, std::uint32_t size) {
    const std::uint64_t key = (std::uint64_t{size} << 32) | address;
    BlockSlot& slot = block_slots_[(address >> 1) % kBlockSlots];
    if (slot.key == key) [[likely]]
      return *slot.info;
    return block_info_miss(slot, key);
  }
  // The block at `address` is about to run: it is pending from now on.
  void block_starts(std::uint32_t address, std::uint32_t size, const BlockInfo& info) {
    pending_block_ = address;
    pending_block_size_ = size;
    pending_count_ = info.instructions;
    if (info.epoch != flash_epoch_) time_block(address, size, info);
    // Entered by a taken branch (also when the engine stopped in front of the
    // block after that branch): the block pays the refill and the fetches of
    // its target.
    pending_after_branch_ = address == branch_target_;
    branch_target_ = 0;
    pending_cycles_ = pending_after_branch_ ? info.cycles_after_branch : info.cycles;
    pending_flash_pointers_ = info.flash_pointers;
  }
  // Decoded blocks are stale: actions were added, or the image changed.
  void forget_blocks();

  // --- around each run of the engine ---------------------------------------
  // The engine starts at `pc`, with nothing pending.
  void run_starts(std::uint32_t pc) {
    pending_count_ = 0;
    pending_cycles_ = 0;
    // Resuming anywhere but in front of the block a taken branch went to
    // (an exception entry or return, a reset, a debugger's jump) pays its
    // own refill, if any.
    if (pc != branch_target_) branch_target_ = 0;
  }
  // The block whose hook stopped the engine did not run.
  void drop_pending_block() { pending_count_ = 0; }
  // The engine stopped at `pc`: counts what ran of the pending block.
  void commit_partial_block(std::uint32_t pc);
  // Start of the block being executed, for reports of what it did.
  std::uint32_t block_start() const { return pending_block_; }

 private:
  struct BlockSlot {
    std::uint64_t key = ~std::uint64_t{0};
    const BlockInfo* info = nullptr;
  };
  static constexpr std::size_t kBlockSlots = 4096;

  const BlockInfo& block_info_miss(BlockSlot& slot, std::uint64_t key);
  // First run, or FLASH_ACR changed since the block was timed.
  void time_block(std::uint32_t address, std::uint32_t size, const BlockInfo& info) const;
  std::uint16_t count_instructions(std::uint32_t from, std::uint32_t to) const;
  // The cost of the code in [from, to) with the flash timing of now.
  BlockCost cost_of(std::uint32_t from, std::uint32_t to, std::uint16_t flash_pointers) const;
  // R0..R12 that hold flash addresses now, as a mask.
  std::uint16_t flash_pointers() const;
  static std::uint32_t block_cycles(const BlockCost& cost, bool after_branch) {
    return after_branch ? cost.cycles_after_branch : cost.cycles;
  }

  const Engine& engine_;
  const CoreConfig& config_;
  const CodeActions& actions_;

  std::uint64_t instructions_ = 0;
  std::uint64_t cycles_ = 0;
  std::uint32_t core_hz_ = 8'000'000;
  FlashTiming flash_timing_;
  std::uint32_t flash_epoch_ = 0;
  SimTime time_base_ = 0;
  std::uint64_t cycles_base_ = 0;  // cycle count when the core clock last changed

  // Block being executed (counted once it completes).
  std::uint32_t pending_block_ = 0;
  std::uint32_t pending_block_size_ = 0;
  std::uint16_t pending_count_ = 0;
  std::uint32_t pending_cycles_ = 0;   // its cost with the flash timing at its start
  bool pending_after_branch_ = false;  // it was entered by a taken branch
  std::uint16_t pending_flash_pointers_ = 0;
  std::uint32_t branch_target_ = 0;  // where the last taken branch went, until a block there runs

  std::unordered_map<std::uint64_t, BlockInfo> blocks_;
  std::vector<BlockSlot> block_slots_ = std::vector<BlockSlot>(kBlockSlots);
};

}  // namespace emu
