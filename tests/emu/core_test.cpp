// The emulated Cortex-M core against small ARM programs: SysTick timing,
// exception entry and return with priorities, nesting and PRIMASK, and CPU
// faults escalating to HardFault, on both core models.
#include <gtest/gtest.h>

#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "emu/cortex_m.hpp"
#include "emu/elf_image.hpp"

namespace {

using emu::CoreModel;
using emu::CortexM;
using emu::ElfImage;

// A test program built for the core the parameter names
// (programs/<name>_m3.elf or <name>_m4.elf), in a core of that model.
class ProgramOnCore : public ::testing::TestWithParam<CoreModel> {
 protected:
  void load_program(const std::string& name) {
    const std::string path =
        std::string(RC_EMU_PROGRAMS) + "/" + name + (GetParam() == CoreModel::kCortexM4 ? "_m4.elf" : "_m3.elf");
    std::string error;
    auto image = ElfImage::load(path, &error);
    ASSERT_TRUE(image) << error;
    image_ = std::move(*image);
    emu::CoreConfig config;
    config.model = GetParam();
    config.ccr_reset = GetParam() == CoreModel::kCortexM4 ? 0x200u : 0u;
    core_ = std::make_unique<CortexM>(config);
    ASSERT_TRUE(core_->load(image_, &error)) << error;
  }
  std::uint32_t symbol(const std::string& name) const {
    const auto address = image_.address_of(name);
    EXPECT_TRUE(address) << name;
    return address.value_or(0);
  }

  ElfImage image_;
  std::unique_ptr<CortexM> core_;
};

class CoreTest : public ProgramOnCore {
 protected:
  void SetUp() override {
    load_program("core");
    core_->set_core_hz(8'000'000);
  }

  // Runs `scenario` from reset until the program says it is done.
  void run(std::uint32_t scenario) {
    core_->clear_sram();
    std::string error;
    ASSERT_TRUE(core_->load(image_, &error)) << error;
    core_->reset();
    core_->write_word(symbol("scenario"), scenario);
    const auto done = symbol("done");
    for (int slice = 0; slice < 100 && core_->read_word(done) == 0; ++slice) {
      core_->run(core_->now() + sim::kPicosPerMilli);
    }
    ASSERT_EQ(core_->read_word(done), 1u) << "the program did not finish";
  }

  std::vector<std::uint32_t> trace() const {
    std::vector<std::uint32_t> out;
    const std::uint32_t length = core_->read_word(symbol("trace_length"));
    for (std::uint32_t i = 0; i < length; ++i) out.push_back(core_->read_word(symbol("trace") + 4 * i));
    return out;
  }
};

TEST_P(CoreTest, SysTickFiresEveryReloadPlusOneCycles) {
  // Periods of 1000 cycles at 8 MHz, 125 us, from a start a few cycles after reset.
  core_->clear_sram();
  std::string error;
  ASSERT_TRUE(core_->load(image_, &error)) << error;
  core_->reset();
  core_->write_word(symbol("scenario"), 1);
  core_->run(4 * 125 * sim::kPicosPerMicro);
  EXPECT_EQ(core_->read_word(symbol("ticks")), 3u);
  core_->run(4 * 125 * sim::kPicosPerMicro + 10 * sim::kPicosPerMicro);
  EXPECT_EQ(core_->read_word(symbol("ticks")), 4u);
  core_->run(sim::kPicosPerMilli);
  EXPECT_EQ(core_->read_word(symbol("ticks")), 5u);
  EXPECT_EQ(core_->read_word(symbol("done")), 1u);
  EXPECT_EQ(core_->exceptions_taken(emu::kSysTick), 5u);
  EXPECT_EQ(core_->active_exception(), 0) << "back in thread mode";
  EXPECT_TRUE(core_->faults().empty());
}

TEST_P(CoreTest, NestsByPriorityAndTailChainsPendSv) {
  run(2);
  // SVC first; then SysTick, pre-empted by IRQ 3 (priority 0); PendSV (15)
  // waits until both have returned.
  EXPECT_EQ(trace(), (std::vector<std::uint32_t>{0x0B, 0x15, 0x30, 0x31, 0x16, 0x0E}));
  EXPECT_EQ(core_->exceptions_taken(emu::kFirstIrq + 3), 1u);
  EXPECT_EQ(core_->exceptions_taken(emu::kPendSv), 1u);
  EXPECT_EQ(core_->active_exception(), 0);
  EXPECT_TRUE(core_->faults().empty());
  // Each handler's instructions go to it alone, not to the one it pre-empted.
  const std::uint64_t in_handlers = core_->instructions_in(emu::kSvCall) + core_->instructions_in(emu::kSysTick) +
                                    core_->instructions_in(emu::kFirstIrq + 3) + core_->instructions_in(emu::kPendSv);
  for (const int e : {emu::kSvCall, emu::kSysTick, emu::kFirstIrq + 3, emu::kPendSv})
    EXPECT_GT(core_->instructions_in(e), 0u) << e;
  EXPECT_LT(in_handlers, core_->instructions());
  EXPECT_EQ(core_->instructions_in(emu::kHardFault), 0u);
}

TEST_P(CoreTest, PrimaskHoldsAnInterruptUntilCpsie) {
  run(3);
  EXPECT_EQ(trace(), (std::vector<std::uint32_t>{0x01, 0x30, 0x31, 0x02}));
}

TEST_P(CoreTest, CpuFaultsEscalateToHardFault) {
  struct Case {
    std::uint32_t scenario;
    std::uint32_t cfsr;
    const char* what;
  };
  for (const Case& c :
       {Case{4, 1u << 16, "undefined instruction"}, Case{5, (1u << 9) | (1u << 15), "unmapped address 0x60000000"}}) {
    SCOPED_TRACE(c.what);
    run(c.scenario);
    EXPECT_EQ(core_->read_word(symbol("fault_info") + 12), 0xFAu) << "HardFault_Handler ran";
    EXPECT_EQ(core_->read_word(symbol("fault_info")), c.cfsr) << "CFSR";
    EXPECT_EQ(core_->read_word(symbol("fault_info") + 4), 1u << 30) << "HFSR.FORCED";
    const std::uint32_t stacked_pc = core_->read_word(symbol("fault_info") + 8);
    EXPECT_EQ(image_.function_at(stacked_pc), "Reset_Handler");
    ASSERT_EQ(core_->faults().size(), 1u);
    EXPECT_NE(core_->faults()[0].what.find(c.what), std::string::npos) << core_->faults()[0].what;
    EXPECT_EQ(core_->faults()[0].pc, stacked_pc);
    EXPECT_EQ(core_->active_exception(), emu::kHardFault);
  }
}

TEST_P(CoreTest, FloatingPointNeedsCpacrOnTheM4) {
  if (GetParam() != CoreModel::kCortexM4) GTEST_SKIP() << "the Cortex-M3 has no FPU";
  run(6);
  EXPECT_EQ(trace(), std::vector<std::uint32_t>{0x46}) << "ran with CP10 and CP11 enabled";
  EXPECT_EQ(core_->read_word(symbol("fp_result")), 0x40900000u) << "4.5f";
  EXPECT_TRUE(core_->faults().empty());

  // NOCP: to HardFault (FORCED) while the UsageFault is disabled, else to the UsageFault handler.
  struct Case {
    std::uint32_t scenario;
    std::uint32_t handler;  // 0xFA HardFault, 0xF6 UsageFault
    std::uint32_t hfsr;
    int taken_as;
  };
  for (const Case& c : {Case{7, 0xFA, 1u << 30, emu::kHardFault}, Case{8, 0xF6, 0, emu::kUsageFault}}) {
    SCOPED_TRACE(c.scenario);
    run(c.scenario);
    EXPECT_TRUE(trace().empty()) << "the FP instruction did not complete";
    EXPECT_EQ(core_->read_word(symbol("fault_info") + 12), c.handler);
    EXPECT_EQ(core_->read_word(symbol("fault_info")), 1u << 19) << "CFSR: UsageFault NOCP";
    EXPECT_EQ(core_->read_word(symbol("fault_info") + 4), c.hfsr) << "HFSR";
    EXPECT_EQ(image_.function_at(core_->read_word(symbol("fault_info") + 8)), "Reset_Handler")
        << "stacked PC at the FP instruction";
    ASSERT_EQ(core_->faults().size(), 1u);
    EXPECT_NE(core_->faults()[0].what.find("CPACR"), std::string::npos);
    EXPECT_EQ(core_->faults()[0].taken_as, c.taken_as);
    EXPECT_EQ(core_->active_exception(), c.taken_as);
  }
}

TEST_P(CoreTest, ReportsAccessesNoModelCovers) {
  run(1);
  EXPECT_TRUE(core_->unmodelled_accesses().empty());
  core_->reset();
  core_->write_word(symbol("scenario"), 0);
  core_->run(sim::kPicosPerMilli);
  EXPECT_TRUE(core_->unmodelled_accesses().empty()) << "only modelled core registers touched";
}

// SysTick taken inside IT blocks (programs/it_program.S): the engine ends a
// translation block at each 1 KiB boundary of the code, and the program puts
// one inside each IT block, where the core then takes the pending exception.
class ItBlockTest : public ProgramOnCore {
 protected:
  void SetUp() override {
    load_program("it");
    core_->reset();
  }
  std::uint32_t word(const std::string& name, std::uint32_t index = 0) const {
    return core_->read_word(symbol(name) + 4 * index);
  }
  std::uint16_t halfword(std::uint32_t address) const {
    return static_cast<std::uint16_t>(core_->read_word(address & ~3u) >> (8 * (address & 2u)));
  }
  // Runs from reset until the program sets `done`, at most `seconds` of simulated time.
  void run(std::uint32_t scenario, std::uint32_t rounds, std::uint32_t period, int seconds) {
    core_->write_word(symbol("scenario"), scenario);
    core_->write_word(symbol("rounds"), rounds);
    core_->write_word(symbol("period"), period);
    const auto done = symbol("done");
    for (int slice = 0; slice < seconds * 1000 && core_->read_word(done) == 0; ++slice)
      core_->run(core_->now() + sim::kPicosPerMilli, [&] { return core_->read_word(done) != 0; });
    ASSERT_EQ(core_->read_word(done), 1u) << "the program did not finish";
    ASSERT_TRUE(core_->faults().empty()) << core_->faults()[0].what;
  }
};

// EPSR.IT after the IT instruction `it` and `slot` - 1 instructions of its block.
std::uint32_t it_state_before_slot(std::uint16_t it, int slot) {
  std::uint32_t state = it & 0xFFu;
  for (int i = 1; i < slot; ++i) state = (state & 7u) == 0 ? 0 : (state & 0xE0u) | ((state << 1) & 0x1Fu);
  return ((state & 3u) << 25) | ((state >> 2) << 10);  // as xPSR holds it
}

TEST_P(ItBlockTest, HandlerRunsUnconditionallyAndTheBlockGoesOnWhereItWas) {
  run(0, 0, 0, 1);
  // Slot weights 1, 2, 4, 8; the sums of the slots that run with the condition true and false.
  struct Case {
    const char* name;
    int slot;  // the exception is taken before this slot (1-based)
    std::uint32_t when_true, when_false;
  };
  const Case cases[] = {
      {"it_eq_1", 1, 1, 0},     {"ite_mi_1", 1, 1, 2},    {"ite_mi_2", 2, 1, 2},    {"itte_cs_1", 1, 3, 4},
      {"itte_cs_2", 2, 3, 4},   {"itte_cs_3", 3, 3, 4},   {"itett_gt_1", 1, 13, 2}, {"itett_gt_2", 2, 13, 2},
      {"itett_gt_3", 3, 13, 2}, {"itett_gt_4", 4, 13, 2},
  };
  EXPECT_EQ(word("ticks"), 2 * std::size(cases)) << "one SysTick per call, counted by its handler";
  EXPECT_EQ(core_->exceptions_taken(emu::kSysTick), 2 * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::uint32_t slot = symbol(std::string(c.name) + "_slot");
    ASSERT_EQ(slot % 1024, 0u) << "the block boundary inside the IT block";
    const std::uint16_t it = halfword(slot - 2 * static_cast<std::uint32_t>(c.slot));
    ASSERT_EQ(it & 0xFF00u, 0xBF00u) << "IT instruction";
    EXPECT_EQ(word("results", 2 * i), c.when_true) << "condition true";
    EXPECT_EQ(word("results", 2 * i + 1), c.when_false) << "condition false";
    for (std::uint32_t run = 0; run < 2; ++run) {
      const std::uint32_t tick = 2 * static_cast<std::uint32_t>(i) + run;
      EXPECT_EQ(word("stacked_pc", tick), slot) << "taken before the slot";
      EXPECT_EQ(word("stacked_xpsr", tick) & 0x0600'FC00u, it_state_before_slot(it, c.slot)) << "the stacked IT state";
    }
  }
  EXPECT_EQ(core_->active_exception(), 0);
}

TEST_P(ItBlockTest, TicksMatchTheCyclesOverAMillionInterrupts) {
  constexpr std::uint32_t kPeriod = 100;  // core cycles between ticks
  constexpr std::uint32_t kRounds = 1'000'000;
  run(1, kRounds, kPeriod, 100);
  for (int s = 1; s <= 8; ++s)
    ASSERT_EQ(symbol("station_" + std::to_string(s) + "_boundary") % 1024, 0u) << "station " << s;

  // The same folding of the pass numbers as the program's IT blocks do.
  std::uint32_t acc = 0;
  for (std::uint32_t v = 0; v < kRounds; ++v) {
    acc = (v & 1u) != 0 ? acc + 3 : acc;
    acc = (v & 2u) != 0 ? acc + 5 : acc - 1;
    acc = (v & 4u) != 0 ? acc + 7 : acc ^ v;
    const std::uint32_t low = v & 0xFFu;
    acc = low > 100 ? (acc + 1) << 1 : acc + 2;
    acc = low < 200 ? acc + 9 - 4 : acc ^ v;
    acc = (v & 4u) != 0 ? ((acc + 1) >> 1) + 11 : acc + 2;
    acc = (v & acc) == 0 ? ((acc + 3 + 6) ^ v) : acc - 5;
    acc = static_cast<std::int32_t>(acc) > static_cast<std::int32_t>(v) ? acc - v + 2 + 3 : acc + 1;
  }
  EXPECT_EQ(word("passes"), kRounds);
  EXPECT_EQ(word("accumulator"), acc) << "every conditional slot ran or was skipped as its condition says";

  const std::uint64_t ticks = word("ticks");
  const std::uint64_t cycles = core_->cycles();
  std::cout << "core cycles " << cycles << ", ticks " << ticks << " (" << word("ticks_in_it")
            << " taken inside an IT block), cycles / period " << cycles / kPeriod << "\n";
  EXPECT_EQ(core_->exceptions_taken(emu::kSysTick), ticks);
  EXPECT_GE(ticks + 1, cycles / kPeriod);
  EXPECT_LE(ticks, cycles / kPeriod + 1);
  EXPECT_GT(ticks, 1'000'000u);
  EXPECT_GT(word("ticks_in_it"), ticks / 20) << "a good share of the ticks interrupted an IT block";
}

TEST_P(ItBlockTest, ExceptionPendingAtReturnIsTailChained) {
  std::uint64_t at_return = 0, at_pendsv = 0;
  const std::uint32_t return_address = symbol("systick_return"), pendsv = symbol("pendsv");
  core_->on_execute(return_address, [&] { at_return = core_->cycles_at(return_address); });
  core_->on_execute(pendsv, [&] { at_pendsv = core_->cycles_at(pendsv); });
  run(2, 0, 0, 1);
  EXPECT_EQ(core_->exceptions_taken(emu::kSysTick), 1u);
  EXPECT_EQ(core_->exceptions_taken(emu::kPendSv), 1u);
  EXPECT_EQ(word("pendsv_runs"), 1u);
  // From SysTick's EXC_RETURN branch to PendSV's first instruction: the
  // branch and the tail-chain (no flash wait states here), not a return and an entry.
  const std::uint16_t bx_lr = 0x4770;
  ASSERT_NE(at_return, 0u);
  EXPECT_EQ(at_pendsv - at_return, emu::block_cost(GetParam(), std::span(&bx_lr, 1), 2).cycles + emu::kTailChainCycles);
}

TEST_P(ItBlockTest, HigherPriorityArrivingDuringEntryIsTakenWithTheSameFrame) {
  run(3, 0, 0, 1);
  // Each round pends PendSV a little later against SysTick's wrap; the
  // rounds go from PendSV's handler first to SysTick's first. In none does
  // SysTick pre-empt PendSV before PendSV's first instruction: arriving while
  // PendSV's frame is pushed, SysTick takes that frame and PendSV follows.
  const std::uint32_t pendsv = symbol("pendsv");
  int systick_first = 0;
  for (std::uint32_t round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    EXPECT_NE(word("late_pc", round), pendsv) << "SysTick nested before PendSV's first instruction";
    if (word("late_pendsv", round) == round) ++systick_first;
  }
  EXPECT_GT(systick_first, 0);
  EXPECT_LT(systick_first, 40);
  EXPECT_EQ(core_->exceptions_taken(emu::kSysTick), 40u);
  EXPECT_EQ(core_->exceptions_taken(emu::kPendSv), 40u);
}

INSTANTIATE_TEST_SUITE_P(Cores, ItBlockTest, ::testing::Values(CoreModel::kCortexM3, CoreModel::kCortexM4),
                         [](const ::testing::TestParamInfo<CoreModel>& param_info) {
                           return param_info.param == CoreModel::kCortexM4 ? "M4" : "M3";
                         });

INSTANTIATE_TEST_SUITE_P(Cores, CoreTest, ::testing::Values(CoreModel::kCortexM3, CoreModel::kCortexM4),
                         [](const ::testing::TestParamInfo<CoreModel>& param_info) {
                           return param_info.param == CoreModel::kCortexM4 ? "M4" : "M3";
                         });

}  // namespace
