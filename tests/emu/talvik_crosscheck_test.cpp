// The transmitter image on the emulated STM32F103 against the host build of
// the same firmware on the simulated board: for the same stick input, keyed
// by main-loop pass, the same SPI bytes with the same D/C and RES levels, and
// the same panel after every pass; and the same ends when the crystal fails
// or conversions never end.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "emu/transmitter_chip.hpp"
#include "tests/emu/image_fixture.hpp"
#include "platform_runtime.h"
#include "sim/boards/transmitter_board.hpp"
#include "sim/boards/vector_table.hpp"
#include "sim/render/glass.hpp"

extern "C" const IsrVector __Vectors[59];

namespace {

using sim::kPicosPerMilli;

// One SPI byte as the panel saw it.
using Byte = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;  // value, D/C, RES
using BytesByPass = std::map<std::uint64_t, std::vector<Byte>>;     // pass 0 is the bring-up

struct Recording {
  BytesByPass bytes;
  std::vector<sim::GlassFrame> frames;  // the glass after each pass
  std::uint64_t passes = 0;
};

struct Input {
  std::vector<std::array<std::uint16_t, 2>> stick;  // position per pass, the last one held
  sim::FaultPlan faults;
  std::uint64_t passes = 0;
  sim::SimTime duration = 0;  // for runs that never reach the loop
};

std::array<std::uint16_t, 2> stick_at(const Input& in, std::uint64_t pass) {
  if (in.stick.empty()) return {2048, 2048};
  return in.stick[std::min<std::size_t>(pass, in.stick.size() - 1)];
}

Byte byte_of(const sim::WireEvent& e) { return {e.value, e.dc, e.reset}; }

Recording run_host(const Input& in) {
  sim::TransmitterBoard board;
  Recording run;
  board.faults() = in.faults;
  board.power_on(sim::handlers_of(__Vectors));
  board.wires().set_sink([&](const sim::WireEvent& e) {
    if (e.kind == sim::WireEvent::Kind::kSpiByte && e.status == 0)
      run.bytes[board.adc_conversions(9)].push_back(byte_of(e));
  });
  if (in.passes == 0) {
    board.run_for(in.duration);
  }
  for (; run.passes < in.passes; ++run.passes) {
    const auto stick = stick_at(in, run.passes);
    board.joystick().set(0, stick[0]);
    board.joystick().set(1, stick[1]);
    sim::Budget budget;
    const std::uint64_t target = run.passes + 2;
    budget.stop_when = [&board, target] { return board.adc_conversions(9) >= target; };
    budget.until = board.now() + 2 * sim::kPicosPerSecond;
    if (board.run(budget).reason != sim::StopReason::kCondition) break;
    run.frames.push_back(sim::capture(board.panel()));
  }
  board.power_off();
  return run;
}

Recording run_emulated(const Input& in, emu::TransmitterChip& chip) {
  Recording run;
  chip.faults() = in.faults;
  chip.power_on();
  chip.wires().set_sink([&](const sim::WireEvent& e) {
    if (e.kind == sim::WireEvent::Kind::kSpiByte) run.bytes[chip.pass_of(e.at)].push_back(byte_of(e));
  });
  if (in.passes == 0) chip.run_until(in.duration);
  for (; run.passes < in.passes; ++run.passes) {
    const auto stick = stick_at(in, run.passes);
    chip.joystick().set(0, stick[0]);
    chip.joystick().set(1, stick[1]);
    const std::uint64_t target = run.passes + 2;
    if (chip.run_until(chip.now() + 2 * sim::kPicosPerSecond,
                       [&chip, target] { return chip.adc_conversions(9) >= target; }) != emu::StopReason::kCondition) {
      break;
    }
    run.frames.push_back(sim::capture(chip.panel()));
  }
  return run;
}

class TalvikImage : public test_support::ImageTest<emu::TransmitterChip> {
 protected:
  TalvikImage() : ImageTest({RC_TALVIK_ELF, RC_TALVIK_SOURCES, "transmitter", "talvik-image"}) {}

  // Both runs pass by pass: the same bytes, frames and number of passes.
  void expect_same(const Input& in) {
    const Recording host = run_host(in);
    const Recording emulated = run_emulated(in, chip_);
    EXPECT_EQ(emulated.passes, host.passes);
    for (const auto& [pass, bytes] : host.bytes) {
      const auto it = emulated.bytes.find(pass);
      ASSERT_NE(it, emulated.bytes.end()) << "no SPI bytes from the image in pass " << pass;
      ASSERT_EQ(it->second.size(), bytes.size()) << "pass " << pass;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_EQ(it->second[i], bytes[i]) << "pass " << pass << ", byte " << i << " (value, D/C, RES)";
      }
    }
    EXPECT_EQ(emulated.bytes.size(), host.bytes.size()) << "passes with SPI traffic";
    ASSERT_EQ(emulated.frames.size(), host.frames.size());
    for (std::size_t pass = 0; pass < host.frames.size(); ++pass) {
      ASSERT_EQ(emulated.frames[pass], host.frames[pass]) << "panel after pass " << pass << "\nimage:\n"
                                                          << sim::render_text(emulated.frames[pass]) << "host:\n"
                                                          << sim::render_text(host.frames[pass]);
    }
    expect_clean_run();
  }

  std::string stopped_in() { return chip_.image().function_at(chip_.core().pc()); }
};

TEST_F(TalvikImage, StickScriptGivesTheSameBytesAndFramesAsTheHostBuild) {
  Input in;
  in.stick = {{2048, 2048}, {2048, 2048}, {1500, 2600}, {1500, 2600}, {900, 3300},  {300, 3900},
              {0, 4095},    {0, 4095},    {4095, 0},    {4095, 2041}, {2041, 4095}, {3000, 1000}};
  in.passes = 24;
  expect_same(in);
  EXPECT_LE(chip_.stack_high_water(), 1024u);
}

TEST_F(TalvikImage, StalledConversionsAreSkippedAsInTheHostBuild) {
  Input in;
  in.stick = {{1000, 3000}, {1200, 2800}, {1400, 2600}, {1600, 2400}};
  in.faults.adc_stalls.push_back({8, sim::IndexPattern::only(1)});
  in.faults.adc_stalls.push_back({9, sim::IndexPattern::periodic(3, 4)});
  in.passes = 12;
  expect_same(in);
}

TEST_F(TalvikImage, MissingCrystalEndsInTheErrorStopAsInTheHostBuild) {
  Input in;
  in.faults.crystal_missing = true;
  in.duration = 400 * kPicosPerMilli;  // the oscillator's time-out is 100 ticks of 2 ms
  const Recording host = run_host(in);
  const Recording emulated = run_emulated(in, chip_);
  EXPECT_TRUE(host.bytes.empty());
  EXPECT_TRUE(emulated.bytes.empty()) << "the panel is never initialised";
  EXPECT_EQ(stopped_in(), "Error_Handler");
  EXPECT_TRUE(chip_.core().primask()) << "interrupts masked";
  EXPECT_EQ(sim::capture(chip_.panel()), sim::GlassFrame{}) << "dark panel";
  EXPECT_TRUE(chip_.panel().held_in_reset());
  for (const auto& [port, pin] : std::vector<std::pair<int, int>>{{1, 12}, {1, 14}, {2, 14}}) {
    EXPECT_EQ(chip_.pin_config(port, pin), 0x4u)
        << "P" << static_cast<char>('A' + port) << pin << " still a floating input";
  }
  const auto ticks = chip_.core().exceptions_taken(emu::kSysTick);
  chip_.run_until(chip_.now() + 20 * kPicosPerMilli);
  EXPECT_EQ(chip_.core().exceptions_taken(emu::kSysTick), ticks) << "the tick stops with interrupts masked";
  EXPECT_TRUE(chip_.core().faults().empty());
}

// Past the first quarter-second of simulated time at 72 MHz, the count of
// picoseconds outgrows 64-bit arithmetic on cycles x 10^12: time and the
// pass rate stay proportional to the passes run, and the tick keeps pace.
TEST_F(TalvikImage, TimeStaysProportionalToThePassesOverSeconds) {
  chip_.power_on();
  std::vector<sim::SimTime> pass_starts;
  sim::SimTime last = 0;
  while (chip_.now() < 1600 * kPicosPerMilli) {
    const std::uint64_t target = pass_starts.size() + 1;
    ASSERT_EQ(chip_.run_until(chip_.now() + 2 * sim::kPicosPerSecond,
                              [this, target] { return chip_.adc_conversions(9) >= target; }),
              emu::StopReason::kCondition);
    ASSERT_GT(chip_.now(), last) << "time went backwards at pass " << pass_starts.size();
    last = chip_.now();
    pass_starts.push_back(last);
  }
  ASSERT_GE(pass_starts.size(), 100u);
  // Once the queues are full (20 passes), every pass of a held stick does the
  // same work: two equal runs of passes take the same time, to within a pass.
  constexpr std::size_t kSettled = 25;
  const std::size_t run = (pass_starts.size() - kSettled - 1) / 2;
  const sim::SimTime first = pass_starts[kSettled + run] - pass_starts[kSettled];
  const sim::SimTime second = pass_starts[kSettled + 2 * run] - pass_starts[kSettled + run];
  const sim::SimTime per_pass = first / run;
  EXPECT_NEAR(static_cast<double>(second), static_cast<double>(first), static_cast<double>(per_pass));
  // The 1 ms tick counts the simulated time.
  const auto tick = chip_.image().address_of("uwTick");
  ASSERT_TRUE(tick);
  EXPECT_NEAR(static_cast<double>(chip_.core().read_word(*tick)), sim::to_millis(chip_.now()), 10.0);
}

}  // namespace
