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
// the pipeline in 2 cycles. Two wait states (the F103 at 72 MHz): a refill
// also waits 2 for the flash, a literal load waits 2 for its data, and code
// that outruns the prefetch buffer (a line of 8 bytes per 3 cycles) waits.
constexpr std::array<Sequence, 15> kSequences{{
    // movs; 10 x (subs, bne); 9 taken branches
    {0, "tight_loop", 0, true, 1 + 10 * 2 + 9 * 2, 21},
    {0, "tight_loop", 2, true, 1 + 10 * 2 + 9 * 4, 21},
    {0, "tight_loop", 2, false, 1 + 10 * 2 + 9 * 4, 21},
    // ldr 2, adds 1, ldr 2, ldr 1 and str 1 (pipelined behind a load)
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
    // 32 bytes in 8 cycles: the buffer needs 3 x 3 cycles for the lines after the first
    {6, "wide_run", 2, true, 9, 8},
    {6, "wide_run", 2, false, 8 + 3 * 2, 8},
}};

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

TEST(CycleModelTest, InstructionCacheHidesTheWaitStates) {
  const std::array<std::uint16_t, 8> wide{0xF101, 0x0101, 0xF101, 0x0101, 0xF101, 0x0101, 0xF101, 0x0101};
  const auto cost = emu::block_cost(CoreModel::kCortexM4, wide);
  EXPECT_EQ(emu::flash_stall(FlashTiming{3, true, true, 16}, 0x0800'0000, cost), 0u);
  EXPECT_EQ(emu::refill_cycles(FlashTiming{3, true, true, 16}, true), emu::kPipelineRefill);
  EXPECT_EQ(emu::refill_cycles(FlashTiming{3, true, false, 16}, true), emu::kPipelineRefill + 3);
  EXPECT_EQ(emu::refill_cycles(FlashTiming{3, true, false, 16}, false), emu::kPipelineRefill) << "code in SRAM";
}

}  // namespace
