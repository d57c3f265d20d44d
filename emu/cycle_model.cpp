#include "emu/cycle_model.hpp"

#include <algorithm>
#include <bit>

namespace emu {
namespace {

// One decoded instruction: its cycles at zero wait states (branches not
// taken) and whether it is a single-register load or store, which the next
// such access can overlap.
struct Instruction {
  std::uint32_t cycles = 1;
  bool single_access = false;
  bool literal = false;
};

Instruction decode16(std::uint16_t hw) {
  Instruction i;
  if ((hw & 0xF800u) == 0x4800u) {  // LDR Rt, [PC, #imm]
    i.cycles = 2;
    i.single_access = true;
    i.literal = true;
  } else if ((hw & 0xF000u) == 0x5000u || (hw & 0xE000u) == 0x6000u || (hw & 0xF000u) == 0x8000u ||
             (hw & 0xF000u) == 0x9000u) {  // LDR/STR (B/H/SB/SH) register, immediate, SP-relative
    i.cycles = 2;
    i.single_access = true;
  } else if ((hw & 0xF600u) == 0xB400u) {  // PUSH / POP: LR or PC in bit 8
    i.cycles = 1 + static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(hw & 0x1FFu)));
  } else if ((hw & 0xF000u) == 0xC000u) {  // LDM / STM
    i.cycles = 1 + static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(hw & 0xFFu)));
  }
  return i;
}

Instruction decode32(CoreModel model, std::uint16_t hw1, std::uint16_t hw2) {
  const bool m3 = model == CoreModel::kCortexM3;
  Instruction i;
  if ((hw1 & 0xFE00u) == 0xF800u) {  // load or store of one register, and preloads
    i.cycles = 2;
    i.single_access = true;
    const bool load = (hw1 & 0x0010u) != 0;
    i.literal = load && (hw1 & 0x000Fu) == 0x000Fu;
  } else if ((hw1 & 0xFE40u) == 0xE840u) {  // dual, exclusive and table branch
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
  } else if ((hw1 & 0xFF80u) == 0xFB00u) {  // multiply, multiply-accumulate
    const unsigned op1 = (hw1 >> 4) & 7u;
    const unsigned op2 = (hw2 >> 4) & 0xFu;
    const bool accumulate = op1 == 0 && ((op2 == 0 && (hw2 >> 12) != 0xFu) || op2 == 1);  // MLA, MLS
    i.cycles = accumulate && m3 ? 2 : 1;
  } else if ((hw1 & 0xFF80u) == 0xFB80u) {  // long multiply, divide
    const unsigned op1 = (hw1 >> 4) & 7u;
    const unsigned op2 = (hw2 >> 4) & 0xFu;
    if ((op1 == 1 || op1 == 3) && op2 == 0xFu) {
      i.cycles = kDivideCycles;
    } else if (op1 == 0 || op1 == 2) {
      i.cycles = m3 ? 4 : 1;  // SMULL / UMULL
    } else if (op1 == 4 || op1 == 6) {
      i.cycles = m3 ? 6 : 1;  // SMLAL / UMLAL
    }
  } else if ((hw1 & 0xEC00u) == 0xEC00u && ((hw2 >> 9) & 7u) == 5u) {  // floating point (CP10/CP11)
    if ((hw1 & 0xFF20u) == 0xED00u) {
      i.cycles = 2;  // VLDR / VSTR
    } else if (((hw1 & 0xFE00u) == 0xEC00u && (hw1 & 0xFFE0u) != 0xEC40u) || (hw1 & 0xFF20u) == 0xED20u) {
      i.cycles = 1 + (hw2 & 0xFFu);                                   // VLDM / VSTM / VPUSH / VPOP: 1 + the words moved
    } else if ((hw1 & 0xFFB0u) == 0xEE80u && (hw2 & 0x0040u) == 0) {  // NOLINT(bugprone-branch-clone): VDIV and VSQRT
      i.cycles = 14;                                                  // VDIV
    } else if ((hw1 & 0xFFBFu) == 0xEEB1u && (hw2 & 0x00C0u) == 0x00C0u) {
      i.cycles = 14;  // VSQRT
    }
  }
  return i;
}

}  // namespace

BlockCost block_cost(CoreModel model, std::span<const std::uint16_t> halfwords, std::uint32_t bytes) {
  BlockCost cost;
  const std::size_t limit = bytes == 0 ? halfwords.size() : std::min<std::size_t>(halfwords.size(), bytes / 2);
  bool after_single_access = false;
  for (std::size_t h = 0; h < limit;) {
    Instruction i;
    if (is_32bit_thumb(halfwords[h]) && h + 1 < halfwords.size()) {
      i = decode32(model, halfwords[h], halfwords[h + 1]);
      h += 2;
    } else {
      i = decode16(halfwords[h]);
      h += 1;
    }
    if (i.single_access && after_single_access) i.cycles -= 1;  // address phase overlapped
    after_single_access = i.single_access;
    cost.cycles += i.cycles;
    cost.literal_loads += i.literal ? 1 : 0;
    ++cost.instructions;
    cost.bytes = static_cast<std::uint32_t>(2 * h);
  }
  return cost;
}

std::uint32_t flash_stall(const FlashTiming& timing, std::uint32_t address, const BlockCost& cost) {
  if (timing.wait_states == 0 || timing.instruction_cache || cost.bytes == 0) return 0;
  const std::uint32_t line = timing.line_bytes == 0 ? 8 : timing.line_bytes;
  const std::uint32_t first = address / line;
  const std::uint32_t last = (address + cost.bytes - 1) / line;
  const std::uint32_t lines = last - first + 1;
  // The first line of the run came with the fetch that started it (the
  // refill after a branch, or the line before on a fall-through).
  std::uint32_t stall = cost.literal_loads * timing.wait_states;
  if (!timing.prefetch) return stall + (lines - 1) * timing.wait_states;
  // The buffer delivers a line every (1 + wait states) cycles.
  const std::uint32_t supply = (lines - 1) * (1 + timing.wait_states);
  if (supply > cost.cycles) stall += supply - cost.cycles;
  return stall;
}

}  // namespace emu
