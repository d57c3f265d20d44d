// The emulated core's time in cycles: hand-written sequences whose cost is
// worked out from the processor's instruction timings and the flash wait
// states, and the decoder's cost of the multi-cycle instructions.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "emu/cortex_m.hpp"
#include "emu/cycle_model.hpp"
#include "emu/elf_image.hpp"

namespace {

using emu::CoreModel;
using emu::FlashTiming;

struct Sequence {
  std::uint32_t scenario;
  const char* name;
  std::uint32_t wait_states;
  bool prefetch;
  std::uint64_t cycles;
  std::uint64_t instructions;
};

// Zero wait states: the instruction timings alone, a taken branch refilling
// the pipeline in 2 cycles. Two wait states (the F103 at 72 MHz): a flash
// read takes 3 cycles and returns a line of 8 bytes; a refill waits for the
// target's line (2 + 2), the prefetch buffer reads the following lines back
// to back, so the line n after the target's is there 3 (n + 1) cycles after
// the branch and its first instruction can start a cycle later; without the
// buffer each further line waits 2. A literal load waits 2 for its data.
// Times count from the start of <name>_start to the start of <name>_end.
constexpr auto kSequences = std::to_array<Sequence>({
    // movs; 10 x (subs, bne); 9 taken branches to offset 2 of a line
    {0, "tight_loop", 0, true, 1 + 10 * 2 + 9 * 2, 21},
    {0, "tight_loop", 2, true, 1 + 10 * 2 + 9 * 4, 21},
    {0, "tight_loop", 2, false, 1 + 10 * 2 + 9 * 4, 21},
    // ldr 2, adds 1, ldr 2, ldr 1 and str 1 (overlapped with the load before)
    {1, "load_use", 0, true, 7, 5},
    {1, "load_use", 2, true, 7, 5},
    // cmp 1, beq 1 + refill
    {2, "taken", 0, true, 4, 2},
    {2, "taken", 2, true, 6, 2},
    // cmp 1, beq 1, nop 1
    {3, "not_taken", 0, true, 3, 3},
    {3, "not_taken", 2, true, 3, 3},
    {4, "divide", 0, true, emu::kDivideCycles, 1},
    {4, "divide", 2, true, emu::kDivideCycles, 1},
    {5, "literal", 0, true, 2, 1},
    {5, "literal", 2, true, 4, 1},
    // Eight add.w, two a line, entered by a branch. The first two start at
    // cycles 4 and 5 after the branch; line 1 arrives at the end of cycle 6,
    // line 2 of 9, line 3 of 12: the pairs start at 7, 10 and 13, and the
    // last ends at 15, 11 cycles after the first started.
    {6, "wide_run", 0, true, 8, 8},
    {6, "wide_run", 2, true, 11, 8},
    {6, "wide_run", 2, false, 8 + 3 * 2, 8},
    // b 1 to the last halfword of a line, refill, nop (offset 6), nop (8), nop.
    // Two wait states: the target starts 4 after the b; the next line
    // arrives at the end of 6, so the nop at 8 starts at 7, not 5: 2 more.
    {7, "target_late", 0, true, 1 + 2 + 3, 4},
    {7, "target_late", 2, true, 1 + 4 + 1 + 2 + 2, 4},
    {7, "target_late", 2, false, 1 + 4 + 1 + 2 + 2, 4},
    // b 1 to an add.w at offset 6: fetched as two words (refill + 1). At two
    // wait states it would start 5 after the b, but its second half is in
    // the next line, there at the end of 6 (read without the buffer: 2
    // more): it starts at 7.
    {8, "straddle", 0, true, 1 + 2 + 1 + 1, 2},
    {8, "straddle", 2, true, 1 + 4 + 1 + 2 + 1, 2},
    {8, "straddle", 2, false, 1 + 4 + 1 + 2 + 1, 2},
    // ldr 2; ldr from the loaded address 2 (no overlap), again 2; an
    // independent ldr 1 (overlapped); adds 1; ldr from the address the adds
    // computed 2 + 1. The code after the branch keeps ahead of the buffer.
    {9, "load_chain", 0, true, 2 + 2 + 2 + 1 + 1 + 3, 6},
    {9, "load_chain", 2, true, 2 + 2 + 2 + 1 + 1 + 3, 6},
    // movs, movs, then four rounds of ldr 2, adds, adds, subs, bne = 6, the
    // last three rounds entered by the taken bne (refill 2, at two wait
    // states 4). The round starts at offset 4; the buffer's next line is
    // there at the end of 6 and the adds at offset 8 starts at 7, in time.
    // Without the buffer that adds waits 2 in every round.
    {10, "load_loop", 0, true, 2 + 6 + 3 * (2 + 6), 22},
    {10, "load_loop", 2, true, 2 + 6 + 3 * (4 + 6), 22},
    {10, "load_loop", 2, false, 2 + 6 + 2 + 3 * (4 + 6 + 2), 22},
    // Two rounds of add.w, adds, add.w (straddling two lines), adds, subs,
    // bne = 6 cycles, the second entered by the taken bne. Two wait states:
    // the first round streams (the buffer is ahead); the second starts 4
    // after the bne and its second add.w waits for line 1 until 7 (1 more).
    // Without the buffer the first round enters two new lines (the loop
    // head's and the one the second add.w ends in), 2 each, the second round
    // one, and falling out of the loop into mixed_loop_end enters another.
    {11, "mixed_loop", 0, true, 6 + 2 + 6, 12},
    {11, "mixed_loop", 2, true, 6 + 4 + 6 + 1, 12},
    {11, "mixed_loop", 2, false, 6 + 2 + 2 + 4 + 6 + 2 + 2, 12},
    // ldr from flash 2, nop, four add.w = 7. Two wait states: the load waits
    // 2 for its data, and the flash reads it before line 2 of the buffer,
    // which arrives 3 later, at the end of 12: the add.w there starts at 13,
    // 1 after it could have. Without the buffer: the data, and lines 1 and
    // 2, 2 each.
    {12, "rodata", 0, true, 2 + 1 + 4, 6},
    {12, "rodata", 2, true, 2 + 2 + 1 + 4 + 1, 6},
    {12, "rodata", 2, false, 2 + 2 + 1 + 4 + 2 + 2, 6},
});

class CycleSequenceTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(CycleSequenceTest, CostsWhatTheTimingsSay) {
  const Sequence& s = GetParam();
  std::string error;
  const auto image = emu::ElfImage::load(std::string(RC_EMU_PROGRAMS) + "/cycles_m3.elf", &error);
  ASSERT_TRUE(image) << error;
  emu::CortexM core(emu::CoreConfig{});
  ASSERT_TRUE(core.load(*image, &error)) << error;
  const auto start = image->address_of(std::string(s.name) + "_start");
  const auto end = image->address_of(std::string(s.name) + "_end");
  ASSERT_TRUE(start && end);
  std::optional<std::pair<std::uint64_t, std::uint64_t>> at_start, at_end;
  core.on_execute(*start, [&] {
    if (!at_start) at_start.emplace(core.cycles_at(*start & ~1u), core.instructions_at(*start & ~1u));
  });
  core.on_execute(*end, [&] {
    if (!at_end) at_end.emplace(core.cycles_at(*end & ~1u), core.instructions_at(*end & ~1u));
  });
  core.set_core_hz(8'000'000);
  core.set_flash_timing(FlashTiming{s.wait_states, s.prefetch, false, 8});
  core.reset();
  core.write_word(0x2000'4000, s.scenario);
  core.run(100 * sim::kPicosPerMicro);
  ASSERT_TRUE(at_start && at_end) << "the sequence did not run";
  EXPECT_EQ(at_end->first - at_start->first, s.cycles) << s.name << " at " << s.wait_states << " wait states";
  EXPECT_EQ(at_end->second - at_start->second, s.instructions) << s.name;
  EXPECT_TRUE(core.faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Sequences, CycleSequenceTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& p) {
                           return std::string(p.param.name) + "_ws" + std::to_string(p.param.wait_states) +
                                  (p.param.prefetch ? "" : "_no_prefetch");
                         });

TEST(CycleModelTest, MultiCycleInstructionsByCore) {
  struct Case {
    const char* what;
    std::array<std::uint16_t, 2> code;
    std::uint32_t m3, m4;
  };
  const Case cases[] = {
      {"push {r4-r7, lr}", {0xB5F0, 0xBF00}, 6, 6},
      {"pop {r4, pc}", {0xBD10, 0xBF00}, 3, 3},
      {"ldmia r0!, {r1-r3}", {0xC80E, 0xBF00}, 4, 4},
      {"ldrd r2, r3, [r0]", {0xE9D0, 0x2300}, 3, 3},
      {"mul r0, r1, r2", {0xFB01, 0xF002}, 1, 1},
      {"mla r0, r1, r2, r3", {0xFB01, 0x3002}, 2, 1},
      {"umull r0, r1, r2, r3", {0xFBA2, 0x0103}, 4, 1},
      {"umlal r0, r1, r2, r3", {0xFBE2, 0x0103}, 6, 1},
      {"sdiv r0, r1, r2", {0xFB91, 0xF0F2}, emu::kDivideCycles, emu::kDivideCycles},
      {"vdiv.f32 s0, s1, s2", {0xEE80, 0x0A81}, 14, 14},
      {"vpush {s16-s19}", {0xED2D, 0x8A04}, 5, 5},
  };
  for (const auto& c : cases) {
    // The first instruction alone (a 16-bit one is followed by a NOP, which is not counted).
    const std::uint32_t bytes = (c.code[0] >> 11) >= 0b11101 ? 4 : 2;
    EXPECT_EQ(emu::block_cost(CoreModel::kCortexM3, c.code, bytes).cycles, c.m3) << c.what;
    EXPECT_EQ(emu::block_cost(CoreModel::kCortexM4, c.code, bytes).cycles, c.m4) << c.what;
  }
}

TEST(CycleModelTest, AddressDependencies) {
  struct Case {
    const char* what;
    std::array<std::uint16_t, 4> code;
    std::uint32_t cycles;
  };
  const Case cases[] = {
      {"ldr r1, [r0]; ldr r2, [r0]: overlapped", {0x6801, 0x6802, 0xBF00, 0xBF00}, 3},
      {"ldr r1, [r0]; ldr r2, [r1]: address from the load", {0x6801, 0x680A, 0xBF00, 0xBF00}, 4},
      {"ldr r1, [r0]; str r1, [r0, #4]: stores what it loaded", {0x6801, 0x6041, 0xBF00, 0xBF00}, 3},
      {"adds r1, #4; ldr r2, [r1]: address just computed", {0x3104, 0x680A, 0xBF00, 0xBF00}, 4},
      {"adds r1, #4; ldr r2, [r0]", {0x3104, 0x6802, 0xBF00, 0xBF00}, 3},
      {"lsls r3, r3, #2; ldr r2, [r1, r3]: offset just computed", {0x009B, 0x58CA, 0xBF00, 0xBF00}, 4},
      {"add.w r1, r1, #4; ldr.w r2, [r1]", {0xF101, 0x0104, 0xF8D1, 0x2000}, 4},
  };
  for (const auto& c : cases) {
    const std::uint32_t bytes = (c.code[0] >> 11) >= 0b11101 ? 8 : 4;
    EXPECT_EQ(emu::block_cost(CoreModel::kCortexM3, c.code, bytes).cycles, c.cycles) << c.what;
  }
}

TEST(CycleModelTest, InstructionCacheHidesTheWaitStates) {
  const std::array<std::uint16_t, 8> wide{0xF101, 0x0101, 0xF101, 0x0101, 0xF101, 0x0101, 0xF101, 0x0101};
  const FlashTiming cached{3, true, true, 16};
  const auto cost = emu::block_cost(CoreModel::kCortexM4, wide, ~0u, {0x0800'0000, &cached});
  EXPECT_EQ(cost.cycles, 4u);
  EXPECT_EQ(cost.cycles_after_branch, 4u + emu::kPipelineRefill);
  const FlashTiming uncached{3, true, false, 16};
  EXPECT_EQ(emu::block_cost(CoreModel::kCortexM4, wide, ~0u, {0x0800'0000, &uncached}).cycles_after_branch,
            4u + emu::kPipelineRefill + 3)
      << "a 16-byte line holds the whole run";
  EXPECT_EQ(emu::refill_cycles(cached, true), emu::kPipelineRefill);
  EXPECT_EQ(emu::refill_cycles(uncached, true), emu::kPipelineRefill + 3);
  EXPECT_EQ(emu::refill_cycles(uncached, false), emu::kPipelineRefill) << "code in SRAM";
}

}  // namespace
