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
//     POP into PC, TBB/TBH); TBB/TBH also pay their table load; P is one more
//     when the target is a 32-bit instruction that straddles a word, which
//     the core fetches in two;
//   - one cycle more for a load or store whose address register the
//     instruction just before it computed (no forwarding to the address
//     generation), and no overlap of a load or store with the load before it
//     when that load produced its address;
//   - floating point on the M4: VLDR/VSTR 2, VLDM/VSTM/VPUSH/VPOP 1 + the words
//     moved, VDIV and VSQRT 14, everything else 1;
//   - exception entry 12 and exception return 10; a tail-chain 6 (the core
//     charges these where it takes and returns from exceptions).
// On top come the flash wait states that FLASH_ACR holds at that moment. A
// flash read takes 1 + LATENCY cycles and returns one line (64 bits on the
// F1), and the core can decode an instruction the cycle after the line that
// holds its last halfword has arrived:
//   - a taken branch reads the target's line anew: P = 2 + LATENCY;
//   - with the prefetch buffer on, the buffer reads the lines after it back to
//     back, so the n-th line after the target's arrives (n + 1) x (1 + LATENCY)
//     cycles after the branch: a target late in its line, or code that runs
//     faster than 8 bytes per (1 + LATENCY) cycles, waits for it; a run
//     entered by falling through finds its own line and the next in the
//     buffer, and the lines after those arrive one per (1 + LATENCY);
//   - without the prefetch buffer, each line that sequential code enters
//     waits LATENCY;
//   - a load from flash waits LATENCY for its data: a PC-relative literal,
//     or a load based on a register that held a flash address when the run
//     started (a pointer to a constant table); the flash interface serves
//     such a data read before the buffer's next line, which then comes
//     1 + LATENCY cycles later;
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
  std::uint32_t cycles = 0;               // entered by falling through from the code before it
  std::uint32_t cycles_after_branch = 0;  // entered by a taken branch: the refill included
  std::uint32_t bytes = 0;                // code bytes the run occupies
  std::uint32_t literal_loads = 0;        // PC-relative loads (their data is in flash)
  std::uint32_t flash_data_loads = 0;     // other loads from flash (constant tables)
};

// Where a run of code executes from: flash with the timing FLASH_ACR sets,
// or memory without wait states (SRAM) when `flash` is null.
// `flash_pointers` are the registers (bit n for Rn) that hold flash
// addresses when the run starts: a load based on one of them, before the
// run writes it, reads flash.
struct CodePlace {
  std::uint32_t address = 0;
  const FlashTiming* flash = nullptr;
  std::uint16_t flash_pointers = 0;
};

// Decodes the instructions in `halfwords` (the run's code from its first
// byte at `place`) up to `bytes` bytes, or all of it, and times them. A run
// cut short (`bytes` inside the code) costs what the core spends before the
// instruction at `bytes` starts: for an empty run that is the refill alone.
BlockCost block_cost(CoreModel model, std::span<const std::uint16_t> halfwords, std::uint32_t bytes = ~0u,
                     CodePlace place = {});

// Cycles a taken branch, exception entry or return costs beyond the
// instruction itself when its target is fetched with `timing`: the pipeline
// refill plus the flash latency for a target in flash.
inline std::uint32_t refill_cycles(const FlashTiming& timing, bool target_in_flash) {
  return kPipelineRefill + (target_in_flash && !timing.instruction_cache ? timing.wait_states : 0);
}

}  // namespace emu
