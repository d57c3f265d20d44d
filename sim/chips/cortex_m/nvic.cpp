/*
 * Keeps pending and enabled exceptions as bit sets indexed by exception number, and active ones as
 * a stack whose last entry is running. Register accesses translate device line numbers to
 * exception numbers by adding 16. To choose what runs next, pending_to_take finds the most urgent
 * pending and enabled exception, then compares its group priority with the level set by the active
 * stack and the masks. Nothing here enters an exception: the caller does that and reports it
 * through activate and deactivate.
 */
#include "sim/chips/cortex_m/nvic.hpp"

#include <algorithm>
#include <bit>

namespace chips::cortex_m {

// The implemented bits sit at the top of the byte: 4 priority bits give 0xFF0, cut to 0xF0.
Nvic::Nvic(int irq_lines, int priority_bits)
    : irq_lines_(std::clamp(irq_lines, 0, kMaxExceptions - kFirstIrq)),
      implemented_(static_cast<std::uint8_t>((0xFFu << (8 - std::clamp(priority_bits, 2, 8))) & 0xFFu)) {
  reset();
}

void Nvic::reset() {
  pending_ = {};
  priority_ = {};
  taken_ = {};
  active_.clear();
  // Device lines start disabled; system exceptions have no enable here.
  enabled_ = {};
  // pending_to_take ANDs pending with enabled, so without these bits a pending system exception
  // would never be chosen.
  for (int e = kNmi; e < kFirstIrq; ++e) set_bit(enabled_, e, true);
}

std::uint32_t Nvic::line_bits(const Bits& bits, std::uint32_t word) const {
  std::uint32_t out = 0;
  for (std::uint32_t b = 0; b < 32; ++b) {
    const int e = kFirstIrq + static_cast<int>(word * 32 + b);
    // The bound also keeps the index inside the array: word 7, bit 31 would be exception 271, past
    // the 256 there is room for.
    if (e < exceptions() && bit(bits, e)) out |= 1u << b;
  }
  return out;
}

void Nvic::set_line_bits(Bits& bits, std::uint32_t word, std::uint32_t lines, bool on) {
  for (std::uint32_t b = 0; b < 32; ++b) {
    const int e = kFirstIrq + static_cast<int>(word * 32 + b);
    if ((lines & (1u << b)) != 0 && e < exceptions()) set_bit(bits, e, on);
  }
}

RegisterRead Nvic::read(std::uint32_t offset) const {
  if (const std::uint32_t word = (offset % kArrayStride) / 4; offset < kIabr + kArrayStride && word < line_words()) {
    if (offset < kIspr) return line_bits(enabled_, word);  // ISER and ICER both show the enables
    if (offset < kIabr) return line_bits(pending_, word);
    Bits active{};
    for (const int e : active_) set_bit(active, e, true);
    return line_bits(active, word);
  }
  // The range is rounded up to whole words, and bytes past the last line read as 0 because
  // priority() rejects their numbers.
  if (offset >= kIpr && offset < kIpr + priority_bytes()) {
    std::uint32_t value = 0;
    for (std::uint32_t b = 0; b < 4; ++b)
      value |= std::uint32_t{priority(kFirstIrq + static_cast<int>(offset - kIpr + b))} << (8 * b);
    return value;
  }
  if (offset == kStir) return 0;  // write-only
  return std::nullopt;
}

bool Nvic::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t bits = value & lanes;
  if (const std::uint32_t word = (offset % kArrayStride) / 4; offset < kIabr + kArrayStride && word < line_words()) {
    // Each pair sets in its first array and clears in its second; IABR is read-only.
    const bool set = (offset / kArrayStride) % 2 == 0;
    // ICER at 0x080 gives quotient 1, which is odd and so clears. IABR matches neither test, and
    // its write is accepted without effect.
    if (offset < kIspr) set_line_bits(enabled_, word, bits, set);
    if (offset >= kIspr && offset < kIabr) set_line_bits(pending_, word, bits, set);
    return true;
  }
  if (offset >= kIpr && offset < kIpr + priority_bytes()) {
    // Byte by byte: a byte store reaches one line's field.
    for (std::uint32_t b = 0; b < 4; ++b) {
      if (((lanes >> (8 * b)) & 0xFFu) != 0)
        set_priority(kFirstIrq + static_cast<int>(offset - kIpr + b), value >> (8 * b));
    }
    return true;
  }
  if (offset == kStir) {
    const std::uint32_t line = bits & kStirIntId;
    if (line < static_cast<std::uint32_t>(irq_lines_)) set_bit(pending_, kFirstIrq + static_cast<int>(line), true);
    return true;
  }
  return false;
}

void Nvic::set_priority(int e, std::uint32_t byte) {
  // The caller's shifted value may still carry higher bytes; the mask drops them along with the
  // unimplemented bits.
  if (e >= kMemManage && e < exceptions())
    priority_[static_cast<std::size_t>(e)] = static_cast<std::uint8_t>(byte & implemented_);
}

void Nvic::activate(int e) {
  if (!is_exception(e)) return;
  active_.push_back(e);
  ++taken_[static_cast<std::size_t>(e)];
}

void Nvic::deactivate() {
  if (!active_.empty()) active_.pop_back();
}

bool Nvic::active(int e) const { return std::find(active_.begin(), active_.end(), e) != active_.end(); }

int Nvic::group_priority(int e, std::uint32_t prigroup) const {
  if (e == kReset) return -3;
  if (e == kNmi) return -2;
  if (e == kHardFault) return -1;
  // PRIGROUP 5 gives the mask 0xC0, so priority 0x70 has group priority 0x40 and the rest is
  // sub-priority.
  const std::uint32_t group_mask = ~((2u << prigroup) - 1u) & 0xFFu;
  return static_cast<int>(priority(e) & group_mask);
}

int Nvic::execution_priority(std::uint32_t prigroup, const Masks& masks) const {
  int level = kThreadPriority;
  // Every active exception counts, not just the running one, so the level is that of the most
  // urgent on the stack.
  for (const int e : active_) level = std::min(level, group_priority(e, prigroup));
  if (masks.basepri != 0) {
    const std::uint32_t group_mask = ~((2u << prigroup) - 1u) & 0xFFu;
    level = std::min(level, static_cast<int>(masks.basepri & group_mask));
  }
  // Pre-emption needs a strictly lower value, so level 0 still admits HardFault at -1 and NMI at
  // -2, while -1 admits only NMI.
  if (masks.primask) level = std::min(level, 0);
  if (masks.faultmask) level = std::min(level, -1);
  return level;
}

int Nvic::pending_to_take(std::uint32_t prigroup, const Masks& masks) const {
  if (!any_pending()) return 0;
  // The lowest priority value wins, group and sub-priority together (the
  // byte orders them so), then the lowest exception number.
  int best = 0;
  int best_priority = 0;
  for (std::size_t w = 0; w < pending_.size(); ++w) {
    // Each step clears the lowest set bit, so numbers come in ascending order and the strict
    // comparison below leaves a tie with the lower one.
    for (std::uint64_t ready = pending_[w] & enabled_[w]; ready != 0; ready &= ready - 1) {
      const int e = static_cast<int>(w * 64) + std::countr_zero(ready);
      // The stored byte of exceptions 1 to 3 stays 0, so their fixed negative priorities must come
      // from group_priority.
      const int p = e <= kHardFault ? group_priority(e, prigroup) : priority(e);
      if (best == 0 || p < best_priority) {
        best = e;
        best_priority = p;
      }
    }
  }
  if (best == 0 || group_priority(best, prigroup) >= execution_priority(prigroup, masks)) return 0;
  return best;
}

}  // namespace chips::cortex_m
