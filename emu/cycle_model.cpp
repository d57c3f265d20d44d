#include "emu/cycle_model.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace emu {
namespace {

// Register numbers as bits of a mask.
constexpr std::uint16_t reg_bit(unsigned r) { return static_cast<std::uint16_t>(1u << (r & 15u)); }
constexpr std::uint16_t kSp = reg_bit(13);
constexpr std::uint16_t kPc = reg_bit(15);

// One decoded instruction: its cycles at zero wait states (branches not
// taken), whether it is a single-register load or store, which the next
// such access can overlap, and the registers that tie it to its neighbours:
// those a data-processing instruction writes, those a load or store forms
// its address from, and the one a single load loads.
struct Instruction {
  std::uint32_t cycles = 1;
  bool single_access = false;
  bool literal = false;
  std::uint16_t computes = 0;
  std::uint16_t address_from = 0;
  std::uint16_t base = 0;  // of a single load or store
  std::uint16_t loads = 0;
};

// The destination of 16-bit data processing, or none (compares, branches).
std::uint16_t computes16(std::uint16_t hw) {
  const unsigned top5 = hw >> 11u;
  if (top5 <= 0b00011u) return reg_bit(hw & 7u);  // shifts by immediate, ADD/SUB register and imm3
  if (top5 == 0b00100u || top5 == 0b00110u || top5 == 0b00111u) return reg_bit((hw >> 8) & 7u);  // MOV/ADD/SUB imm8
  if ((hw & 0xFC00u) == 0x4000u) {  // data processing on registers: TST, CMP, CMN write nothing
    const unsigned op = (hw >> 6) & 0xFu;
    return op == 8 || op == 10 || op == 11 ? 0 : reg_bit(hw & 7u);
  }
  if ((hw & 0xFC00u) == 0x4400u) {  // ADD/MOV with high registers (CMP and BX write nothing)
    const unsigned op = (hw >> 8) & 3u;
    return op == 0 || op == 2 ? reg_bit(((hw >> 4) & 8u) | (hw & 7u)) : 0;
  }
  if (top5 == 0b10100u || top5 == 0b10101u) return reg_bit((hw >> 8) & 7u);             // ADR, ADD Rd, SP
  if ((hw & 0xFF00u) == 0xB000u) return kSp;                                            // ADD/SUB SP, #imm
  if ((hw & 0xFF00u) == 0xB200u || (hw & 0xFF00u) == 0xBA00u) return reg_bit(hw & 7u);  // extends, REV
  return 0;
}

Instruction decode16(std::uint16_t hw) {
  Instruction i;
  const auto low = [&](unsigned shift) { return reg_bit((hw >> shift) & 7u); };
  if ((hw & 0xF800u) == 0x4800u) {  // LDR Rt, [PC, #imm]
    i.cycles = 2;
    i.single_access = true;
    i.literal = true;
    i.address_from = kPc;
    i.loads = low(8);
  } else if ((hw & 0xF000u) == 0x5000u) {  // LDR/STR (B/H/SB/SH) register offset; opcodes 3..7 load
    i.cycles = 2;
    i.single_access = true;
    i.base = low(3);
    i.address_from = i.base | low(6);
    if (((hw >> 9) & 7u) >= 3) i.loads = low(0);
  } else if ((hw & 0xE000u) == 0x6000u || (hw & 0xF000u) == 0x8000u) {  // immediate offset, bit 11 = load
    i.cycles = 2;
    i.single_access = true;
    i.base = i.address_from = low(3);
    if ((hw & 0x0800u) != 0) i.loads = low(0);
  } else if ((hw & 0xF000u) == 0x9000u) {  // SP-relative
    i.cycles = 2;
    i.single_access = true;
    i.address_from = kSp;
    if ((hw & 0x0800u) != 0) i.loads = low(8);
  } else if ((hw & 0xF600u) == 0xB400u) {  // PUSH / POP: LR or PC in bit 8
    i.cycles = 1 + static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(hw & 0x1FFu)));
    i.address_from = kSp;
  } else if ((hw & 0xF000u) == 0xC000u) {  // LDM / STM
    i.cycles = 1 + static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(hw & 0xFFu)));
    i.address_from = low(8);
  } else {
    i.computes = computes16(hw);
  }
  return i;
}

Instruction decode32(CoreModel model, std::uint16_t hw1, std::uint16_t hw2) {
  const bool m3 = model == CoreModel::kCortexM3;
  Instruction i;
  const std::uint16_t rn = reg_bit(hw1 & 0xFu);
  const unsigned rd = (hw2 >> 8) & 0xFu;
  if ((hw1 & 0xFE00u) == 0xF800u) {  // load or store of one register, and preloads
    i.cycles = 2;
    i.single_access = true;
    const bool load = (hw1 & 0x0010u) != 0;
    i.literal = load && (hw1 & 0x000Fu) == 0x000Fu;
    i.base = i.address_from = rn;
    if ((hw1 & 0x0080u) == 0 && (hw2 & 0x0FC0u) == 0) i.address_from |= reg_bit(hw2 & 0xFu);  // register offset
    if (load) i.loads = reg_bit(hw2 >> 12);
  } else if ((hw1 & 0xFE40u) == 0xE840u) {  // dual, exclusive and table branch
    i.address_from = rn;
    const bool p_or_w = (hw1 & 0x01A0u) != 0;
    if (p_or_w) {    // NOLINT(bugprone-branch-clone): one case per instruction group, as the timing table lists them
      i.cycles = 3;  // LDRD / STRD
    } else if ((hw1 & 0x0FF0u) == 0x08D0u && (hw2 & 0xFFE0u) == 0xF000u) {
      i.cycles = 3;  // TBB / TBH: table load, add; the refill comes with the taken branch
    } else {
      i.cycles = 2;  // LDREX / STREX
    }
  } else if ((hw1 & 0xFE40u) == 0xE800u) {  // LDM / STM, PUSH.W / POP.W
    i.cycles = 1 + static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(hw2)));
    i.address_from = rn;
  } else if ((hw1 & 0xFF80u) == 0xFB00u) {  // multiply, multiply-accumulate
    const unsigned op1 = (hw1 >> 4) & 7u;
    const unsigned op2 = (hw2 >> 4) & 0xFu;
    const bool accumulate = op1 == 0 && ((op2 == 0 && (hw2 >> 12) != 0xFu) || op2 == 1);  // MLA, MLS
    i.cycles = accumulate && m3 ? 2 : 1;
    i.computes = reg_bit(rd);
  } else if ((hw1 & 0xFF80u) == 0xFB80u) {  // long multiply, divide
    const unsigned op1 = (hw1 >> 4) & 7u;
    const unsigned op2 = (hw2 >> 4) & 0xFu;
    i.computes = reg_bit(rd);
    if ((op1 == 1 || op1 == 3) && op2 == 0xFu) {
      i.cycles = kDivideCycles;
    } else if (op1 == 0 || op1 == 2) {
      i.cycles = m3 ? 4 : 1;  // SMULL / UMULL
      i.computes |= reg_bit(hw2 >> 12);
    } else if (op1 == 4 || op1 == 6) {
      i.cycles = m3 ? 6 : 1;  // SMLAL / UMLAL
      i.computes |= reg_bit(hw2 >> 12);
    }
  } else if ((hw1 & 0xEC00u) == 0xEC00u && ((hw2 >> 9) & 7u) == 5u) {  // floating point (CP10/CP11)
    if ((hw1 & 0xFF20u) == 0xED00u) {
      i.cycles = 2;  // VLDR / VSTR
      i.address_from = rn;
    } else if (((hw1 & 0xFE00u) == 0xEC00u && (hw1 & 0xFFE0u) != 0xEC40u) || (hw1 & 0xFF20u) == 0xED20u) {
      i.cycles = 1 + (hw2 & 0xFFu);  // VLDM / VSTM / VPUSH / VPOP: 1 + the words moved
      i.address_from = rn;
    } else if ((hw1 & 0xFFB0u) == 0xEE80u && (hw2 & 0x0040u) == 0) {  // NOLINT(bugprone-branch-clone): VDIV and VSQRT
      i.cycles = 14;                                                  // VDIV
    } else if ((hw1 & 0xFFBFu) == 0xEEB1u && (hw2 & 0x00C0u) == 0x00C0u) {
      i.cycles = 14;  // VSQRT
    }
  } else if (((hw2 & 0x8000u) == 0 && (hw1 & 0xF800u) == 0xF000u) || (hw1 & 0xFE00u) == 0xEA00u ||
             (hw1 & 0xFF00u) == 0xFA00u) {
    // Data processing with a modified or plain immediate (Rd = 15: TST, TEQ,
    // CMP, CMN), or with a shifted register; shifts by register, extends,
    // CLZ, REV.
    i.computes = rd == 15 ? 0 : reg_bit(rd);
  }
  return i;
}

// When each instruction of a run can start, given where its code comes from
// and how the run was entered; `time` is the cycle the next instruction may
// start at, counted from the end of the instruction before the run.
class FetchTimeline {
 public:
  FetchTimeline(CodePlace place, bool after_branch) : after_branch_(after_branch) {
    const FlashTiming* flash = place.flash;
    if (flash != nullptr && !flash->instruction_cache && flash->wait_states > 0) {
      wait_states_ = flash->wait_states;
      prefetch_ = flash->prefetch;
      line_ = flash->line_bytes == 0 ? 8 : flash->line_bytes;
    }
    first_line_ = place.address / line_;
    address_ = place.address;
    if (after_branch) {
      time_ = kPipelineRefill + wait_states_;  // the target's line, read anew
    } else if (!prefetch_ && place.address % line_ == 0) {
      time_ = wait_states_;  // sequential code entering a line reads it
    }
  }

  // The instruction at `offset` bytes into the run, `size` bytes long, is
  // about to start: wait for its code. The first one after a branch is
  // fetched as one or two words.
  void fetch(std::uint32_t offset, std::uint32_t size) {
    const std::uint32_t address = address_ + offset;
    if (offset == 0 && after_branch_ && size == 4 && (address & 2u) != 0) time_ += 1;
    if (wait_states_ == 0) return;
    const std::uint32_t line = (address + size - 1) / line_ - first_line_;
    const std::uint32_t read = 1 + wait_states_;
    if (!prefetch_) {
      // Each line is read when the core asks for it.
      if (line > last_line_) time_ += (line - last_line_) * wait_states_;
    } else {
      // After a branch the buffer reads the target's line and then the
      // following ones back to back; entered by falling through, the run's
      // own line and the next are in the buffer already.
      std::uint32_t ready = after_branch_ ? (line + 1) * read + 1 : (line >= 2 ? (line - 1) * read : 0);
      for (std::size_t d = 0; d < data_reads_; ++d) {
        if (ready > data_read_at_[d]) ready += read;  // the data read came first
      }
      time_ = std::max(time_, ready);
    }
    last_line_ = std::max(last_line_, line);
  }

  // Runs `i`; a load whose data is in flash waits for it, and the flash
  // serves it before any line the buffer has not read yet.
  void execute(const Instruction& i, bool flash_data) {
    if (flash_data && wait_states_ > 0) {
      if (prefetch_ && data_reads_ < data_read_at_.size()) data_read_at_[data_reads_++] = time_;
      time_ += wait_states_;
    }
    time_ += i.cycles;
  }
  std::uint32_t time() const { return time_; }

 private:
  bool after_branch_;
  std::uint32_t wait_states_ = 0;
  bool prefetch_ = false;
  std::uint32_t line_ = 8;
  std::uint32_t first_line_ = 0;
  std::uint32_t address_ = 0;
  std::uint32_t last_line_ = 0;
  std::uint32_t time_ = 0;
  std::array<std::uint32_t, 8> data_read_at_{};  // when the run's first data reads from flash started
  std::size_t data_reads_ = 0;
};

}  // namespace

BlockCost block_cost(CoreModel model, std::span<const std::uint16_t> halfwords, std::uint32_t bytes, CodePlace place) {
  BlockCost cost;
  const std::size_t limit = std::min<std::size_t>(halfwords.size(), bytes / 2);
  FetchTimeline fall_through(place, false);
  FetchTimeline after_branch(place, true);
  Instruction before;
  before.cycles = 0;
  std::uint16_t pointers = place.flash_pointers & static_cast<std::uint16_t>(~kPc);
  for (std::size_t h = 0; h < limit;) {
    Instruction i;
    const std::size_t at = h;
    if (is_32bit_thumb(halfwords[h]) && h + 1 < halfwords.size()) {
      i = decode32(model, halfwords[h], halfwords[h + 1]);
      h += 2;
    } else {
      i = decode16(halfwords[h]);
      h += 1;
    }
    // A load or store overlaps its address phase with the single access
    // before it, unless that was a load producing its address; an address
    // the instruction before computed reaches the address generation a
    // cycle late.
    if (i.single_access && before.single_access && (before.loads & i.address_from) == 0) i.cycles -= 1;
    if ((before.computes & i.address_from) != 0) i.cycles += 1;
    before = i;
    const auto offset = static_cast<std::uint32_t>(2 * at);
    const auto size = static_cast<std::uint32_t>(2 * (h - at));
    fall_through.fetch(offset, size);
    after_branch.fetch(offset, size);
    const bool flash_data = i.literal || (i.loads != 0 && (i.base & pointers) != 0);
    fall_through.execute(i, flash_data);
    after_branch.execute(i, flash_data);
    pointers &= static_cast<std::uint16_t>(~(i.computes | i.loads));
    cost.literal_loads += i.literal ? 1 : 0;
    cost.flash_data_loads += flash_data && !i.literal ? 1 : 0;
    ++cost.instructions;
    cost.bytes = static_cast<std::uint32_t>(2 * h);
  }
  cost.cycles = fall_through.time();
  cost.cycles_after_branch = after_branch.time();
  return cost;
}

}  // namespace emu
