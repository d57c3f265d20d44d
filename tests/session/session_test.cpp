// One session interface over both CPUs: the same calls give the same panel
// and firmware state on the host build and on the emulated image, a fault
// injected mid-run stops the passes on both, and power-on starts afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "emu/elf_image.hpp"
#include "platform_runtime.h"
#include "session/emulated.hpp"
#include "session/host.hpp"
#include "sim/boards/vector_table.hpp"

extern "C" const IsrVector __Vectors[59];

namespace {

enum class Cpu { kHost, kEmulated };

std::string cpu_name(const testing::TestParamInfo<Cpu>& info) { return info.param == Cpu::kHost ? "Host" : "Emulated"; }

class SessionTest : public testing::TestWithParam<Cpu> {
 protected:
  // A transmitter session with the stick held at `raw`.
  std::unique_ptr<session::Session> open(std::array<std::uint16_t, 2> raw = {2048, 2048}) {
    session::Config config;
    config.stick.fixed = raw;
    if (GetParam() == Cpu::kHost)
      return std::make_unique<session::HostTransmitter>(config, sim::handlers_of(__Vectors));
    if (!std::filesystem::exists(RC_TALVIK_ELF)) return nullptr;
    std::string error;
    image_ = emu::ElfImage::load(RC_TALVIK_ELF, &error);
    if (!image_) return nullptr;
    auto emulated = session::EmulatedTransmitter::load(config, *image_, &error);
    EXPECT_TRUE(emulated) << error;
    return emulated;
  }
  std::optional<emu::ElfImage> image_;
};

TEST_P(SessionTest, PassesStickAndPowerOnBehaveAlikeOnEitherCpu) {
  auto s = open({4095, 0});
  if (!s) GTEST_SKIP() << "the transmitter image is not built";
  s->power_on();
  EXPECT_EQ(s->state().state, session::State::kStartUp);
  EXPECT_EQ(s->run_passes(3), 3u);
  EXPECT_EQ(s->passes(), 3u);
  EXPECT_EQ(s->state().state, session::State::kRunning);
  EXPECT_EQ(session::describe(s->report()), "running the main loop");
  const sim::GlassFrame full = s->frame();

  s->set_stick({2048, 2048});
  EXPECT_EQ(s->run_passes(25), 25u);  // the moving average takes 20 samples to follow
  EXPECT_NE(s->frame(), full) << "the panel follows the stick";

  s->power_on();
  EXPECT_EQ(s->passes(), 0u);
  EXPECT_EQ(s->state().state, session::State::kStartUp);
  EXPECT_EQ(s->run_passes(2), 2u);
}

TEST_P(SessionTest, AStallInjectedMidRunLeavesThePassOverdue) {
  auto s = open();
  if (!s) GTEST_SKIP() << "the transmitter image is not built";
  s->power_on();
  ASSERT_EQ(s->run_passes(2), 2u);
  std::string error;
  ASSERT_TRUE(s->inject(session::Fault{sim::SpiStall{0}}, &error)) << error;
  EXPECT_EQ(s->run_pass(), session::PassEnd::kOverdue);
  EXPECT_TRUE(s->overdue());
  const auto report = s->report();
  EXPECT_TRUE(report.pass_timeout);
  EXPECT_EQ(report.passes, 2u);
  EXPECT_EQ(report.state.state, session::State::kStuck);
  EXPECT_NE(session::describe(report).find("pass 3 did not end within the 5000.000 ms per-pass limit"),
            std::string::npos)
      << session::describe(report);

  EXPECT_FALSE(s->inject(session::Fault{true}, &error)) << "a missing crystal is a power-on fault";
  EXPECT_EQ(error, "this fault acts from power-on only");
}

TEST_P(SessionTest, RunUntilStopsAtTheTimeWithPassesCounted) {
  auto s = open();
  if (!s) GTEST_SKIP() << "the transmitter image is not built";
  s->power_on();
  const sim::SimTime until = 30 * sim::kPicosPerMilli;
  s->run_until(until);
  // Both cores stop at the first access or block that reaches the time.
  EXPECT_GE(s->now(), until);
  EXPECT_LT(s->now(), until + sim::kPicosPerMilli / 10);
  EXPECT_GT(s->passes(), 10u);
  EXPECT_GT(s->loop_rate(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cpus, SessionTest, testing::Values(Cpu::kHost, Cpu::kEmulated), cpu_name);

}  // namespace
