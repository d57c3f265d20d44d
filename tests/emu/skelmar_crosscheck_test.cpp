// The flight-board image on the emulated STM32F411 against the host build of
// the same firmware on the simulated board: after the same simulated time a
// debugger finds the same clock tree, tick set-up and tick count, clock
// enables, regulator scale, FPU access and flash settings, and the firmware
// in the same place — idle in main, or, when the oscillator fails, in the
// error stop with interrupts masked and the tick stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "emu/flight_chip.hpp"
#include "tests/emu/image_fixture.hpp"
#include "emu/idle_profile.hpp"
#include "host/board_record.hpp"
#include "main.h"
#include "platform_runtime.h"
#include "sim/boards/flight_board.hpp"
#include "sim/boards/vector_table.hpp"

extern "C" const IsrVector __Vectors[102];

namespace {

using sim::kPicosPerMilli;
using sim::SimTime;

// Peripheral registers read by address on both sides; port A's only while
// its clock is on, as the chip answers 0 for an unclocked port where the
// host's register file keeps the reset values. The other ports stay
// unclocked on this board.
struct Register {
  const char* name;
  std::uint32_t address;
};
constexpr std::array<Register, 9> kRegisters{{
    {"RCC_CR", 0x4002'3800},
    {"RCC_PLLCFGR", 0x4002'3804},
    {"RCC_CFGR", 0x4002'3808},
    {"RCC_AHB1ENR", 0x4002'3830},
    {"RCC_AHB2ENR", 0x4002'3834},
    {"RCC_APB1ENR", 0x4002'3840},
    {"RCC_APB2ENR", 0x4002'3844},
    {"FLASH_ACR", 0x4002'3C00},
    {"PWR_CR", 0x4000'7000},
}};
constexpr std::array<Register, 4> kGpioA{{
    {"GPIOA_MODER", 0x4002'0000},
    {"GPIOA_OSPEEDR", 0x4002'0008},
    {"GPIOA_PUPDR", 0x4002'000C},
    {"GPIOA_ODR", 0x4002'0014},
}};
constexpr std::uint32_t kGpioAEn = 1u << 0;  // RCC_AHB1ENR
constexpr std::uint32_t kSysTickCtrl = 0xE000'E010;
constexpr std::uint32_t kSysTickLoad = 0xE000'E014;
constexpr std::uint32_t kNvicIser0 = 0xE000'E100;
constexpr std::uint32_t kScbAircr = 0xE000'ED0C;
constexpr std::uint32_t kScbShpr3 = 0xE000'ED20;
constexpr std::uint32_t kScbCpacr = 0xE000'ED88;
constexpr int kIrqLines = 86;

constexpr std::uint32_t kHsiRdy = 1u << 1;

// What a user or a debugger reads off the board after a run.
struct Seen {
  std::map<std::string, std::uint32_t> values;
  std::string stopped_in;
  bool masked = false;
  int exception = 0;
};

// The peripheral registers (port A's once its clock is on) through `read`,
// and the clock tree: read the same way on both sides.
template <class Read>
Seen peripherals_seen(Read read, const sim::FlightBoard::Clocks& clocks) {
  Seen seen;
  auto& v = seen.values;
  for (const auto& r : kRegisters) v[r.name] = read(r.address);
  if ((v["RCC_AHB1ENR"] & kGpioAEn) != 0) {
    for (const auto& r : kGpioA) v[r.name] = read(r.address);
  }
  v["SYSCLK"] = clocks.sysclk;
  v["HCLK"] = clocks.hclk;
  v["PCLK1"] = clocks.pclk1;
  v["PCLK2"] = clocks.pclk2;
  return seen;
}

Seen host_view(sim::FlightBoard& board, const sim::StopInfo& stop) {
  Seen seen = peripherals_seen([&board](std::uint32_t address) { return board.peek(address); }, board.clocks());
  auto& v = seen.values;
  v["SystemCoreClock"] = SystemCoreClock;
  v["uwTick"] = uwTick;
  v["uwTickPrio"] = uwTickPrio;
  v["SysTick LOAD"] = board.peek(kSysTickLoad);
  v["SysTick CTRL ENABLE, TICKINT, CLKSOURCE"] = board.peek(kSysTickCtrl) & 7u;
  v["SysTick priority byte"] = board.peek(kScbShpr3) >> 24;
  v["AIRCR PRIGROUP"] = (board.peek(kScbAircr) >> 8) & 7u;
  v["CPACR"] = board.peek(kScbCpacr);
  std::uint32_t enabled = 0;
  for (std::uint32_t word = 0; word < 3; ++word)
    enabled += static_cast<std::uint32_t>(std::popcount(board.peek(kNvicIser0 + 4 * word)));
  v["enabled interrupt lines"] = enabled;
  seen.stopped_in = stop.spinning ? stop.spinning_in : "(running)";
  seen.masked = stop.interrupts_masked;
  seen.exception = stop.active_exception;
  return seen;
}

Seen image_view(emu::FlightChip& chip) {
  Seen seen = peripherals_seen([&chip](std::uint32_t address) { return chip.register_value(address); }, chip.clocks());
  auto& v = seen.values;
  auto& core = chip.core();
  for (const char* variable : {"SystemCoreClock", "uwTick", "uwTickPrio"}) {
    const auto value = chip.variable(variable);
    EXPECT_TRUE(value) << "the image has no " << variable;
    v[variable] = value.value_or(0xDEAD'BEEFu);
  }
  v["SysTick LOAD"] = core.systick_load();
  v["SysTick CTRL ENABLE, TICKINT, CLKSOURCE"] = core.systick_ctrl() & 7u;
  v["SysTick priority byte"] = core.priority_byte(emu::kSysTick);
  v["AIRCR PRIGROUP"] = core.priority_grouping();
  v["CPACR"] = core.cpacr();
  std::uint32_t enabled = 0;
  for (int irq = 0; irq < kIrqLines; ++irq) enabled += core.irq_enabled(irq) ? 1u : 0u;
  v["enabled interrupt lines"] = enabled;
  seen.stopped_in = chip.image().function_at(core.pc());
  seen.masked = core.primask();
  seen.exception = core.active_exception();
  return seen;
}

// Every value the same, except the named ones, which the caller compares itself.
void expect_same(const Seen& image, const Seen& host, const std::set<std::string>& compared_apart = {}) {
  for (const auto& [name, value] : host.values) {
    if (compared_apart.count(name) != 0) continue;
    const auto it = image.values.find(name);
    ASSERT_NE(it, image.values.end()) << name << " read on the host only";
    EXPECT_EQ(it->second, value) << name << " (image, host)";
  }
  EXPECT_EQ(image.values.size(), host.values.size()) << "values read";
  EXPECT_EQ(image.stopped_in, host.stopped_in) << "where the firmware stands";
  EXPECT_EQ(image.masked, host.masked) << "PRIMASK";
  EXPECT_EQ(image.exception, host.exception) << "active exception";
}

class SkelmarImage : public test_support::ImageTest<emu::FlightChip> {
 protected:
  SkelmarImage() : ImageTest({RC_SKELMAR_ELF, RC_SKELMAR_SOURCES, "flight-board", "skelmar-image"}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ImageTest::SetUp());
    std::string error;
    ASSERT_TRUE(profile_.attach(chip_.core(), chip_.image(), "MX_GPIO_Init", &error)) << error;
    for (const char* function : {"HAL_RCC_ClockConfig", "MX_GPIO_Init"}) {
      const auto address = chip_.image().address_of(function);
      ASSERT_TRUE(address) << function;
      chip_.core().on_execute(*address, [this, function] { ++entered_[function]; });
    }
  }

  sim::FlightBoard board_;
  emu::IdleProfile profile_;
  std::map<std::string, int> entered_;
};

TEST_F(SkelmarImage, IdlesWithTheSameClocksTickAndRegistersAsTheHostBuild) {
  board_.power_on(sim::handlers_of(__Vectors));
  chip_.power_on();

  // The host's set-up ends when MX_GPIO_Init turns the port A clock on.
  sim::Budget setup;
  setup.stop_when = [this] { return (board_.peek(0x4002'3830) & kGpioAEn) != 0; };
  setup.until = 20 * kPicosPerMilli;
  ASSERT_EQ(board_.run(setup).reason, sim::StopReason::kCondition);
  const SimTime host_setup = board_.now();

  // The tick count agrees over the same time although the two set-ups cost
  // different time (the image's instructions against the host's fixed cost
  // per register access): HAL_RCC_ClockConfig restarts SysTick, both set-ups end
  // well inside the first period, and so at whole milliseconds both have
  // counted the same whole periods since the restart.
  for (const SimTime until : {20 * kPicosPerMilli, 50 * kPicosPerMilli, 100 * kPicosPerMilli, 250 * kPicosPerMilli}) {
    SCOPED_TRACE(sim::to_millis(until));
    const auto stop = board_.run_for(until - board_.now());
    ASSERT_EQ(chip_.run_until(until), emu::StopReason::kTime);
    const Seen host = host_view(board_, stop);
    const Seen image = image_view(chip_);
    expect_same(image, host);
    EXPECT_EQ(image.stopped_in, "main") << "idle in main";
    EXPECT_FALSE(image.masked);
    EXPECT_EQ(image.values.at("uwTick"), static_cast<std::uint32_t>(until / kPicosPerMilli) - 1)
        << "one tick per millisecond since the restart";
    EXPECT_EQ(chip_.core().exceptions_taken(emu::kSysTick), board_.exceptions_taken(sim::kSysTickVector));
  }
  ASSERT_TRUE(profile_.setup());
  EXPECT_LT(profile_.setup()->time, kPicosPerMilli) << "the image's set-up ends inside the first tick period";
  EXPECT_LT(host_setup, kPicosPerMilli) << "and so does the host's";

  // What the board is set to, read off the image: the values both builds agree on.
  const Seen image = image_view(chip_);
  const auto& v = image.values;
  for (const char* clock : {"SYSCLK", "HCLK", "PCLK1", "PCLK2", "SystemCoreClock"})
    EXPECT_EQ(v.at(clock), 16'000'000u) << clock;
  EXPECT_EQ(v.at("SysTick LOAD"), 16000u - 1u);
  EXPECT_EQ(v.at("SysTick priority byte") >> 4, 15u);
  EXPECT_EQ(v.at("RCC_AHB1ENR") & 0x9Fu, kGpioAEn) << "GPIOA is the only GPIO port clocked";
  EXPECT_EQ(v.at("RCC_APB1ENR"), 1u << 28) << "PWR";
  EXPECT_EQ(v.at("RCC_APB2ENR"), 1u << 14) << "SYSCFG";
  EXPECT_EQ((v.at("PWR_CR") >> 14) & 3u, 0b11u) << "voltage scale 1";
  EXPECT_EQ(v.at("CPACR") & 0x00F0'0000u, 0x00F0'0000u) << "CP10 and CP11 full access";
  EXPECT_EQ(v.at("FLASH_ACR"), 0x700u) << "0 wait states, prefetch, instruction and data cache";
  EXPECT_EQ(v.at("enabled interrupt lines"), 0u);
  EXPECT_EQ(v.at("GPIOA_MODER"), 0xA800'0000u)
      << "every pin of port A in its reset state: only the debug pins in their alternate function";
  expect_clean_run();
}

TEST_F(SkelmarImage, TickPeriodGoesToTheIdleLoopAndTheStackStaysSmall) {
  chip_.power_on();
  chip_.run_until(100 * kPicosPerMilli);
  const auto period = profile_.tick_period();
  ASSERT_TRUE(period);
  EXPECT_EQ(period->cycles, 16000u);
  EXPECT_EQ(period->ticks, 99u);
  // Every tick runs the same path: a whole number of instructions, a handful
  // of them, and cycles that add exception entry (12) and return (10).
  EXPECT_EQ(period->handler_instructions,
            static_cast<double>(static_cast<std::uint64_t>(period->handler_instructions)));
  EXPECT_GT(period->handler_instructions, 0.0);
  EXPECT_LT(period->handler_instructions, 32.0);
  EXPECT_EQ(period->handler, static_cast<double>(static_cast<std::uint64_t>(period->handler)));
  EXPECT_GE(period->handler, period->handler_instructions + 22.0);
  EXPECT_EQ(period->handler + period->idle, 16000.0);
  EXPECT_GT(chip_.stack_high_water(), 0u);
  EXPECT_LE(chip_.stack_high_water(), 1024u) << "inside the 1024-byte stack";
  expect_clean_run();
}

// The host's injected oscillator failure against the image's oscillator that
// never reports ready: both stop in Error_Handler before the bus clock
// configuration and MX_GPIO_Init, with interrupts masked and the tick stopped.
TEST_F(SkelmarImage, FailedOscillatorEndsInTheErrorStopAsInTheHostBuild) {
  host_hal::board_record().faults().init_failure =
      host_hal::InitFailure{host_hal::InitCall::kOscConfig, 0, HAL_TIMEOUT};
  board_.power_on(sim::handlers_of(__Vectors));
  chip_.hsi_missing() = true;
  chip_.power_on();
  const SimTime until = 20 * kPicosPerMilli;
  const auto stop = board_.run_for(until);
  ASSERT_EQ(chip_.run_until(until), emu::StopReason::kTime);

  const Seen host = host_view(board_, stop);
  const Seen image = image_view(chip_);
  // Apart: HSIRDY, which is the device fault itself, and the tick count. The
  // chip backend waits out its HSI time-out of 2 ms (it gives up once more
  // than 2 ticks have passed, at the third); the host's injected failure
  // returns at once.
  constexpr std::uint32_t kTicksToTimeOut = 3;
  expect_same(image, host, {"RCC_CR", "uwTick"});
  EXPECT_EQ(image.values.at("RCC_CR") & ~kHsiRdy, host.values.at("RCC_CR") & ~kHsiRdy);
  EXPECT_EQ(image.values.at("RCC_CR") & kHsiRdy, 0u) << "the image's HSI never became ready";
  EXPECT_EQ(image.values.at("uwTick"), host.values.at("uwTick") + kTicksToTimeOut);

  EXPECT_EQ(image.stopped_in, "Error_Handler");
  EXPECT_TRUE(image.masked);
  EXPECT_EQ(image.exception, 0) << "thread mode";
  EXPECT_EQ(entered_["HAL_RCC_ClockConfig"], 0) << "no bus clock configuration after the failure";
  EXPECT_EQ(entered_["MX_GPIO_Init"], 0);
  const auto& calls = board_.configuration_calls();
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& c) {
    return c.rfind("HAL_RCC_ClockConfig", 0) == 0;
  })) << "nor on the host";
  EXPECT_EQ(image.values.at("RCC_AHB1ENR") & kGpioAEn, 0u);
  EXPECT_EQ(image.values.at("RCC_CFGR"), 0u) << "the bus dividers never touched";

  // The tick stops: interrupts stay masked, however long both run on.
  const std::uint64_t image_ticks = chip_.core().exceptions_taken(emu::kSysTick);
  board_.run_for(50 * kPicosPerMilli);
  chip_.run_until(until + 50 * kPicosPerMilli);
  EXPECT_EQ(chip_.variable("uwTick"), image.values.at("uwTick"));
  EXPECT_EQ(chip_.core().exceptions_taken(emu::kSysTick), image_ticks);
  EXPECT_EQ(uwTick, host.values.at("uwTick"));
  EXPECT_EQ(chip_.image().function_at(chip_.core().pc()), "Error_Handler");
  expect_clean_run();
}

}  // namespace
