// Running firmware that never returns: budgets of time, calls and
// conditions, resuming, power-off and power-on from a known state, and what
// the host learns about where the firmware stopped.
#include <gtest/gtest.h>

#include "sim/boards/transmitter_board.hpp"
#include "stm32f1xx_hal.h"
#include "tests/support/error_stop.hpp"
#include "tests/support/f1_test_firmware.hpp"

using sim::kPicosPerMilli;

extern "C" {
// Firmware bodies for the reset vector. Named and external so the host can
// say where a spin loop stands.
void test_counting_loop() {
  HAL_Init();
  for (;;) {
    ++test_firmware::test_firmware_counter;
    __NOP();
  }
}

void test_error_stop() {
  HAL_Init();
  __disable_irq();
  for (;;) __NOP();
}

void test_returns() { HAL_Init(); }
}

namespace {

class Runner : public ::testing::Test {
 protected:
  void power_on(void (*body)()) {
    test_firmware::set_reset_body(body);
    vectors_ = test_firmware::vectors();
    board_.power_on(vectors_);
  }
  void TearDown() override { test_firmware::set_reset_body(nullptr); }

  sim::TransmitterBoard board_;
  std::array<sim::Handler, 59> vectors_{};
};

TEST_F(Runner, EndlessLoopRunsForItsBudgetAndResumesWhereItStopped) {
  power_on(test_counting_loop);
  const auto first = board_.run_for(5 * kPicosPerMilli);
  EXPECT_EQ(first.reason, sim::StopReason::kTime);
  EXPECT_GE(first.at, 5 * kPicosPerMilli);
  EXPECT_TRUE(first.spinning);
  EXPECT_EQ(first.spinning_in, "test_counting_loop");
  EXPECT_FALSE(first.interrupts_masked);
  const int counted = test_firmware::test_firmware_counter;
  EXPECT_GT(counted, 1000);
  EXPECT_GE(uwTick, 2u) << "the 2 ms tick ran meanwhile";

  board_.run_for(5 * kPicosPerMilli);
  EXPECT_GT(test_firmware::test_firmware_counter, counted) << "resumed, not restarted";
}

TEST_F(Runner, PowerOnStartsFromTheFirmwaresInitialData) {
  power_on(test_counting_loop);
  board_.run_for(kPicosPerMilli);
  EXPECT_NE(test_firmware::test_firmware_counter, 7);
  board_.power_off();
  EXPECT_NE(test_firmware::test_firmware_counter, 7) << "power-off leaves the state for inspection";

  power_on(test_counting_loop);
  EXPECT_EQ(test_firmware::test_firmware_counter, 7);
  EXPECT_EQ(uwTick, 0u);
  EXPECT_EQ(uwTickPrio, 16u);
  EXPECT_EQ(board_.now(), 0u);
  EXPECT_EQ(board_.wires().total(), 0u);
}

TEST_F(Runner, StopsWhenTheConditionHoldsOrTheCallBudgetIsUsed) {
  power_on(test_counting_loop);
  sim::Budget budget;
  budget.stop_when = [] { return test_firmware::test_firmware_counter >= 100; };
  EXPECT_EQ(board_.run(budget).reason, sim::StopReason::kCondition);
  EXPECT_EQ(test_firmware::test_firmware_counter, 100);

  sim::Budget calls;
  calls.spends = 10;
  EXPECT_EQ(board_.run(calls).reason, sim::StopReason::kSpends);
  EXPECT_EQ(test_firmware::test_firmware_counter, 110);
}

TEST_F(Runner, ErrorStopMasksInterruptsAndTheTickStops) {
  power_on(test_error_stop);
  test_support::expect_error_stop(board_, board_.run_for(20 * kPicosPerMilli), "test_error_stop");
}

TEST_F(Runner, ReturningResetHandlerEndsTheRun) {
  power_on(test_returns);
  EXPECT_EQ(board_.run_for(kPicosPerMilli).reason, sim::StopReason::kReturned);
  EXPECT_FALSE(board_.firmware_running());
  EXPECT_EQ(board_.run_for(kPicosPerMilli).reason, sim::StopReason::kReturned);
}

// Reads of one register within a wait that find the same value let time run
// to when the register changes; the same reads outside a wait cost an access
// each, as a read-modify-write after a wait does.
TEST_F(Runner, PollsOfAWaitSkipToTheChangeAndOtherReadsDoNot) {
  board_.power_on_direct(test_firmware::vectors());
  RCC->CR = RCC->CR | RCC_CR_HSEON;  // the crystal is ready 2 ms from now
  const sim::SimTime hse_on = board_.now();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(RCC->CR & RCC_CR_HSERDY, 0u);
  EXPECT_LT(board_.now() - hse_on, 10 * sim::kPicosPerMicro) << "ten reads outside a wait";

  platform_poll_begin();
  int polls = 0;
  while ((RCC->CR & RCC_CR_HSERDY) == 0) ++polls;
  platform_poll_end();
  EXPECT_LT(polls, 5);
  EXPECT_GE(board_.now(), hse_on + 2 * kPicosPerMilli);
  EXPECT_LT(board_.now(), hse_on + 2 * kPicosPerMilli + 10 * sim::kPicosPerMicro) << "the wait ends at the change";
}

// An access no register model answers is kept as the emulated core keeps
// it: each address and direction once, with how often and when first.
TEST_F(Runner, UnmodelledAccessesAreCountedByAddressAndDirection) {
  board_.power_on_direct(test_firmware::vectors());
  constexpr std::uint32_t kPastAdcData = 0x4001'2450;  // in ADC1's window, after its last register
  auto& reg = *static_cast<platform_reg32_t*>(platform_host_register_block(kPastAdcData));
  const sim::SimTime first = board_.now();
  EXPECT_EQ(static_cast<std::uint32_t>(reg), 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(reg), 0u);
  reg = 1;

  const auto accesses = board_.unmodelled_accesses();
  ASSERT_EQ(accesses.size(), 2u);
  EXPECT_EQ(accesses[0].address, kPastAdcData);
  EXPECT_FALSE(accesses[0].write);
  EXPECT_EQ(accesses[0].count, 2u);
  EXPECT_GE(accesses[0].first_at, first);
  EXPECT_TRUE(accesses[1].write);
  EXPECT_EQ(accesses[1].count, 1u);
  // After three accesses of 4 cycles at 8 MHz: 1.5 us.
  EXPECT_EQ(chips::describe(accesses[1], "f"), "write to 0x40012450, 1 times, first at 0.002 ms from f");
  EXPECT_TRUE(board_.diagnostics().empty()) << "reported as unmodelled, not as a note";

  board_.power_on_direct(test_firmware::vectors());
  EXPECT_TRUE(board_.unmodelled_accesses().empty()) << "counted from power-on";
}

TEST_F(Runner, DirectCallsThatWaitTooLongAreStopped) {
  board_.power_on_direct(test_firmware::vectors());
  board_.set_direct_limit(100 * kPicosPerMilli);
  HAL_Init();
  EXPECT_THROW(HAL_Delay(1000), sim::DirectLimit);
}

}  // namespace

// The wire record keeps the newest events within its capacity and streams all.
TEST(WireRecord, RingKeepsTheNewestEventsAndTheSinkSeesEvery) {
  sim::WireRecord record(4);
  int streamed = 0;
  record.set_sink([&](const sim::WireEvent&) { ++streamed; });
  for (uint8_t i = 0; i < 10; ++i) {
    sim::WireEvent e;
    e.kind = sim::WireEvent::Kind::kSpiByte;
    e.value = i;
    e.at = i;
    record.push(e);
  }
  EXPECT_EQ(streamed, 10);
  EXPECT_EQ(record.total(), 10u);
  EXPECT_EQ(record.dropped(), 6u);
  const auto held = record.events();
  ASSERT_EQ(held.size(), 4u);
  for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i].value, 6 + i);
}

TEST(IndexPattern, MatchesFirstThenEveryNthForCountTimes) {
  const sim::IndexPattern pattern{3, 4, 2};
  std::vector<uint64_t> hits;
  for (uint64_t i = 0; i < 20; ++i) {
    if (pattern.matches(i)) hits.push_back(i);
  }
  EXPECT_EQ(hits, (std::vector<uint64_t>{3, 7}));
  EXPECT_TRUE(sim::IndexPattern::from(5).matches(1'000'000));
  EXPECT_FALSE(sim::IndexPattern::only(5).matches(6));
}
