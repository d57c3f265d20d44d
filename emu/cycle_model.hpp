// What Thumb-2 code costs in core clock cycles on a Cortex-M3 or Cortex-M4,
// so that the emulated chip's time runs as the real one's does.
//
// The costs are those the processors' documentation gives for a system with
// zero wait states:
//   - data processing 1; MOVW/MOVT, shifts, bit-field and saturating ops 1;
//   - a load or store of one register 2, but 1 when it directly follows a
//     load or store of one register, whose address and data phases it
//     overlaps; LDRD/STRD 3; LDM/STM, PUSH and POP 1 + the registers moved;
//   - MUL 1; MLA and MLS 2 on the M3, 1 on the M4; long multiplies
//     SMULL/UMULL 3..5 and SMLAL/UMLAL 4..7 on the M3 (4 and 6 charged), 1 on
//     the M4;
//   - SDIV/UDIV 2..12 by the operands' leading bits (7 charged, the middle of
//     the range);
//   - a branch 1, plus the pipeline refill P = 2 when it is taken (a taken
//     conditional branch, an unconditional branch or call, BX/BLX, a load or
//     POP into PC, TBB/TBH); TBB/TBH also pay their table load;
//   - floating point on the M4: VLDR/VSTR 2, VLDM/VSTM/VPUSH/VPOP 1 + the words
//     moved, VDIV and VSQRT 14, everything else 1;
//   - exception entry 12 and exception return 10 (no tail-chaining, no late
//     arrival).
// On top come the flash wait states that FLASH_ACR holds at that moment:
//   - every refill after a taken branch, exception entry and return fetches
//     from flash anew and waits the full latency;
//   - sequential fetches without the prefetch buffer wait the latency for each
//     further flash line they enter;
//   - with the prefetch buffer on, the buffer reads a line in (1 + wait
//     states) cycles while the core executes; the core waits only where it
//     runs through code faster than that (typically a run of 32-bit
//     single-cycle instructions at two wait states);
//   - a PC-relative literal load reads flash and waits the latency;
//   - an instruction cache (the F411's ART accelerator, ICEN set) is taken to
//     hit on every fetch.
// The model decodes each translated block once; what it charges per block is
// then a few additions.
#pragma once

#include <cstdint>

#include "sim/chips/flash_timing.hpp"
#include <span>

namespace emu {

enum class CoreModel : std::uint8_t { kCortexM3, kCortexM4 };

// Flash read timing as FLASH_ACR sets it.
using chips::FlashTiming;

// A Thumb halfword whose top five bits are 0b11101, 0b11110 or 0b11111
// starts a 32-bit instruction.
constexpr bool is_32bit_thumb(std::uint16_t first) {
  const unsigned top5 = first >> 11u;
  return top5 == 0b11101 || top5 == 0b11110 || top5 == 0b11111;
}

inline constexpr std::uint32_t kPipelineRefill = 2;  // P for a taken branch
inline constexpr std::uint32_t kExceptionEntryCycles = 12;
inline constexpr std::uint32_t kExceptionReturnCycles = 10;
inline constexpr std::uint32_t kDivideCycles = 7;  // SDIV/UDIV: 2..12, the middle charged

// The cost of a straight run of instructions at zero wait states, and what
// the flash adds to it.
struct BlockCost {
  std::uint32_t instructions = 0;
  std::uint32_t cycles = 0;         // zero wait states, branches not taken
  std::uint32_t bytes = 0;          // code bytes the run occupies
  std::uint32_t literal_loads = 0;  // PC-relative loads (their data is in flash)
};

// Decodes the instructions in `halfwords` (the block's code from its first
// byte) up to `bytes` bytes, or all of it when `bytes` is 0.
BlockCost block_cost(CoreModel model, std::span<const std::uint16_t> halfwords, std::uint32_t bytes = 0);

// Cycles the flash adds to a run that starts at `address` and has `cost`,
// when the run executes from flash with `timing`.
std::uint32_t flash_stall(const FlashTiming& timing, std::uint32_t address, const BlockCost& cost);

// Cycles a taken branch, exception entry or return costs beyond the
// instruction itself when its target is fetched with `timing`: the pipeline
// refill plus the flash latency for a target in flash.
inline std::uint32_t refill_cycles(const FlashTiming& timing, bool target_in_flash) {
  return kPipelineRefill + (target_in_flash && !timing.instruction_cache ? timing.wait_states : 0);
}

}  // namespace emu
