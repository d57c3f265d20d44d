// The emulated Cortex-M core against small ARM programs: SysTick timing,
// exception entry and return with priorities, nesting and PRIMASK, and CPU
// faults escalating to HardFault, on both core models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/cortex_m.hpp"
#include "emu/elf_image.hpp"

namespace {

using emu::CoreModel;
using emu::CortexM;
using emu::ElfImage;

class CoreTest : public ::testing::TestWithParam<CoreModel> {
 protected:
  void SetUp() override {
    const std::string path =
        std::string(RC_EMU_PROGRAMS) + (GetParam() == CoreModel::kCortexM4 ? "/core_m4.elf" : "/core_m3.elf");
    std::string error;
    auto image = ElfImage::load(path, &error);
    ASSERT_TRUE(image) << error;
    image_ = std::move(*image);
    emu::CoreConfig config;
    config.model = GetParam();
    config.ccr_reset = GetParam() == CoreModel::kCortexM4 ? 0x200u : 0u;
    core_ = std::make_unique<CortexM>(config);
    ASSERT_TRUE(core_->load(image_, &error)) << error;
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

  std::uint32_t symbol(const std::string& name) const {
    const auto address = image_.address_of(name);
    EXPECT_TRUE(address) << name;
    return address.value_or(0);
  }
  std::vector<std::uint32_t> trace() const {
    std::vector<std::uint32_t> out;
    const std::uint32_t length = core_->read_word(symbol("trace_length"));
    for (std::uint32_t i = 0; i < length; ++i) out.push_back(core_->read_word(symbol("trace") + 4 * i));
    return out;
  }

  ElfImage image_;
  std::unique_ptr<CortexM> core_;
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

INSTANTIATE_TEST_SUITE_P(Cores, CoreTest, ::testing::Values(CoreModel::kCortexM3, CoreModel::kCortexM4),
                         [](const ::testing::TestParamInfo<CoreModel>& param_info) {
                           return param_info.param == CoreModel::kCortexM4 ? "M4" : "M3";
                         });

}  // namespace
