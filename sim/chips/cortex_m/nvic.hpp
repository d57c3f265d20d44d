// The nested vectored interrupt controller of a Cortex-M3/M4 (ARMv7-M
// §B3.4) and the exception state it keeps for the whole core: which
// exceptions are pending, enabled and active, their priorities, and which
// one would be taken next. The system exceptions' pending bits and
// priorities live here too; software reaches them through the SCB (ICSR,
// SHPR1-3), device lines through the NVIC's own registers.
//
// Priorities keep the part's implemented bits (the top `priority_bits` of
// each byte; the rest read as zero). PRIGROUP splits them into the group
// priority, which decides pre-emption, and the sub-priority, which only
// orders pending exceptions of one group.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/chips/cortex_m/core_link.hpp"
#include "sim/chips/cortex_m/exceptions.hpp"
#include "sim/chips/register_block.hpp"

namespace chips::cortex_m {

class Nvic {
 public:
  static constexpr std::uint32_t kBase = 0xE000'E100;
  // Register offsets: a bit per line in each set/clear array, a byte of
  // priority per line, and the software trigger.
  static constexpr std::uint32_t kIser = 0x000, kIcer = 0x080, kIspr = 0x100, kIcpr = 0x180, kIabr = 0x200,
                                 kIpr = 0x300, kStir = 0xE00;
  static constexpr std::uint32_t kStirIntId = 0x1FFu;
  // The bit arrays (ISER to IABR) lie this far apart.
  static constexpr std::uint32_t kArrayStride = kIcer - kIser;
  // The execution priority of thread mode with nothing masked: below every
  // configurable priority.
  static constexpr int kThreadPriority = 0x100;

  Nvic(int irq_lines, int priority_bits);

  void reset();
  // The register at `offset` from kBase; nullopt where the part has none.
  RegisterRead read(std::uint32_t offset) const;
  // Writes the bytes of `value` in `lanes`; false where the part has no register.
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes);

  int irq_lines() const { return irq_lines_; }
  int exceptions() const { return kFirstIrq + irq_lines_; }
  bool is_exception(int e) const { return e >= 1 && e < exceptions(); }

  // --- exception state ---------------------------------------------------
  bool pending(int e) const { return is_exception(e) && bit(pending_, e); }
  void set_pending(int e, bool on) {
    if (is_exception(e)) set_bit(pending_, e, on);
  }
  bool any_pending() const { return (pending_[0] | pending_[1] | pending_[2] | pending_[3]) != 0; }
  // System exceptions are always enabled here; their own enables (SHCSR)
  // decide whether a fault escalates, which the core works out.
  bool enabled(int e) const { return is_exception(e) && bit(enabled_, e); }
  std::uint8_t priority(int e) const { return is_exception(e) ? priority_[static_cast<std::size_t>(e)] : 0; }
  // Keeps the implemented bits; reset, NMI and HardFault have fixed priorities.
  void set_priority(int e, std::uint32_t byte);

  // Active exceptions, in the order they were entered: the last one runs.
  void activate(int e);
  void deactivate();
  int running() const { return active_.empty() ? 0 : active_.back(); }
  bool active(int e) const;
  std::size_t nesting() const { return active_.size(); }
  // Entries of `e` since reset.
  std::uint64_t taken(int e) const { return is_exception(e) ? taken_[static_cast<std::size_t>(e)] : 0; }

  // --- priorities ----------------------------------------------------------
  // The priority that decides pre-emption under PRIGROUP `prigroup`:
  // negative for reset, NMI and HardFault.
  int group_priority(int e, std::uint32_t prigroup) const;
  // The priority the core runs at: its active exceptions and its masks.
  int execution_priority(std::uint32_t prigroup, const Masks& masks) const;
  // The pending, enabled exception that would be taken next, if it can
  // pre-empt what runs; 0 when none can.
  int pending_to_take(std::uint32_t prigroup, const Masks& masks) const;

 private:
  using Bits = std::array<std::uint64_t, kMaxExceptions / 64>;
  static bool bit(const Bits& bits, int e) {
    return ((bits[static_cast<std::size_t>(e) / 64] >> (static_cast<unsigned>(e) % 64)) & 1u) != 0;
  }
  static void set_bit(Bits& bits, int e, bool on) {
    const std::uint64_t mask = std::uint64_t{1} << (static_cast<unsigned>(e) % 64);
    auto& word = bits[static_cast<std::size_t>(e) / 64];
    word = on ? (word | mask) : (word & ~mask);
  }
  // The 32 lines of register word `word` (0 for lines 0..31) as bits.
  std::uint32_t line_bits(const Bits& bits, std::uint32_t word) const;
  void set_line_bits(Bits& bits, std::uint32_t word, std::uint32_t lines, bool on);
  // How many words of each bit array the part's lines fill.
  std::uint32_t line_words() const { return static_cast<std::uint32_t>(irq_lines_ + 31) / 32; }
  // The bytes of priority registers: whole words for the part's lines.
  std::uint32_t priority_bytes() const { return static_cast<std::uint32_t>(irq_lines_ + 3) / 4 * 4; }

  int irq_lines_;
  std::uint8_t implemented_;  // the priority bits the part keeps
  Bits pending_{};
  Bits enabled_{};
  std::array<std::uint8_t, kMaxExceptions> priority_{};
  std::array<std::uint64_t, kMaxExceptions> taken_{};
  std::vector<int> active_;
};

}  // namespace chips::cortex_m
