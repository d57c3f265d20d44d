// The flight-board firmware from reset on its simulated STM32F411: start-up
// order and request values, the clock tree, the tick, the registers it sets
// and the ones it must leave alone, and both failure paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/board_record.hpp"
#include "main.h"
#include "platform_runtime.h"
#include "sim/boards/flight_board.hpp"
#include "sim/boards/vector_table.hpp"
#include "stm32f4xx_it.h"
#include "tests/support/clocks.hpp"
#include "tests/support/error_stop.hpp"
#include "tests/support/subprocess.hpp"

extern "C" const IsrVector __Vectors[102];
extern "C" void Default_Handler(void);
extern "C" void Reset_Handler(void);

namespace {

using sim::kPicosPerMilli;

std::string setup(uint32_t address, uint32_t mask) {
  char text[48];
  std::snprintf(text, sizeof text, "set-up 0x%08X mask 0x%08X", address, mask);
  return text;
}

const std::string kOscRequest =
    "HAL_RCC_OscConfig type 0x2 HSE 0x0 LSE 0x0 HSI 0x1 trim 16 LSI 0x0 PLL 0 src 0x0 M 0 N 0 P 0 Q 0";
const std::string kClockRequest = "HAL_RCC_ClockConfig type 0xF SYSCLK 0 AHB 0x0 APB1 0x0 APB2 0x0 latency 0";

class FlightBoardTest : public ::testing::Test {
 protected:
  FlightBoardTest() : vectors_(sim::handlers_of(__Vectors)) {}

  sim::StopInfo start(sim::SimTime duration = 50 * kPicosPerMilli) {
    board_.power_on(vectors_);
    return board_.run_for(duration);
  }

  sim::FlightBoard board_;
  std::array<sim::Handler, 102> vectors_;
};

TEST_F(FlightBoardTest, StartsUpInOrderWithTheRequestedValues) {
  const auto stop = start();
  const std::string pwr_enable = setup(RCC_BASE + 0x40, RCC_APB1ENR_PWREN);
  const std::vector<std::string> expected{
      "HAL_Init",  // SysTick at priority 15: RunsEverythingFromTheInternalOscillatorAtSixteenMegahertz
      setup(RCC_BASE + 0x44, RCC_APB2ENR_SYSCFGEN),
      pwr_enable,  // HAL_MspInit: SYSCFG, then PWR
      pwr_enable,
      setup(PWR_BASE + 0x00, PWR_CR_VOS_Msk),  // clock configuration: PWR again, scale 1
      kOscRequest,
      kClockRequest,                                // restarts the tick from the new clock
      setup(RCC_BASE + 0x30, RCC_AHB1ENR_GPIOAEN),  // MX_GPIO_Init
  };
  EXPECT_EQ(board_.configuration_calls(), expected);
  EXPECT_TRUE(stop.spinning);
  EXPECT_FALSE(stop.interrupts_masked);
  EXPECT_EQ(stop.spinning_in, "main") << "idles in main";
}

TEST_F(FlightBoardTest, RunsEverythingFromTheInternalOscillatorAtSixteenMegahertz) {
  start();
  EXPECT_EQ(board_.clocks(),
            (sim::FlightBoard::Clocks{
                .sysclk = 16'000'000u, .hclk = 16'000'000u, .pclk1 = 16'000'000u, .pclk2 = 16'000'000u}));
  EXPECT_EQ(SystemCoreClock, 16'000'000u);
  EXPECT_EQ(SysTick->LOAD, 16000u - 1u);
  EXPECT_EQ(NVIC_GetPriority(SysTick_IRQn), 15u);
  EXPECT_EQ(uwTickPrio, 15u);
  EXPECT_EQ(NVIC_GetPriorityGrouping(), NVIC_PRIORITYGROUP_4);
  EXPECT_EQ(board_.systick_period(), kPicosPerMilli);
  EXPECT_EQ((RCC->CR & RCC_CR_HSITRIM_Msk) >> RCC_CR_HSITRIM_Pos, 16u);
  EXPECT_EQ(RCC->CR & RCC_CR_PLLON, 0u) << "the PLL stays off";
  EXPECT_EQ(RCC->PLLCFGR, 0x24003010u) << "and untouched";
  EXPECT_EQ(FLASH->ACR, FLASH_ACR_PRFTEN | FLASH_ACR_ICEN | FLASH_ACR_DCEN) << "0 wait states, prefetch and caches";

  // The idle loop takes the tick and nothing else: one per millisecond.
  const uint32_t ticks = uwTick;
  board_.run_for(100 * kPicosPerMilli);
  EXPECT_EQ(uwTick - ticks, 100u);
}

TEST_F(FlightBoardTest, SetsOnlyWhatItNeeds) {
  start();
  EXPECT_EQ(SCB->CPACR, SCB_CPACR_CP10_CP11_FULL) << "FPU access and nothing else";
  EXPECT_EQ(PWR->CR & PWR_CR_VOS_Msk, PWR_CR_VOS_Msk) << "voltage scale 1";
  EXPECT_EQ(RCC->AHB1ENR, RCC_AHB1ENR_GPIOAEN) << "port A is the only GPIO clock on";
  EXPECT_EQ(RCC->APB1ENR, RCC_APB1ENR_PWREN);
  EXPECT_EQ(RCC->APB2ENR, RCC_APB2ENR_SYSCFGEN);
  for (int irq = 0; irq < 86; ++irq) EXPECT_EQ(NVIC_GetEnableIRQ(irq), 0u) << irq;
  // Port A keeps its reset state: only the debug pins are in their alternate
  // function. The other ports have no clock, so nothing can have changed them.
  EXPECT_EQ(GPIOA->MODER, 0xA8000000u);
  EXPECT_EQ(GPIOA->ODR, 0u);
}

// A failing clock step leaves the rest undone, masks interrupts and stops the tick.
TEST_F(FlightBoardTest, FailedClockConfigurationEndsInTheErrorStop) {
  struct Case {
    host_hal::InitCall call;
    HAL_StatusTypeDef status;
    std::vector<std::string> last_calls;
  };
  const std::vector<Case> cases{
      {host_hal::InitCall::kOscConfig, HAL_ERROR, {setup(PWR_BASE + 0x00, PWR_CR_VOS_Msk), kOscRequest}},
      {host_hal::InitCall::kOscConfig, HAL_TIMEOUT, {setup(PWR_BASE + 0x00, PWR_CR_VOS_Msk), kOscRequest}},
      {host_hal::InitCall::kClockConfig, HAL_ERROR, {kOscRequest, kClockRequest}},
      {host_hal::InitCall::kClockConfig, HAL_BUSY, {kOscRequest, kClockRequest}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(host_hal::to_string(c.call)) + " " + std::to_string(c.status));
    host_hal::board_record().faults().init_failure = host_hal::InitFailure{c.call, 0, static_cast<uint8_t>(c.status)};
    test_support::expect_error_stop(board_, start(20 * kPicosPerMilli), "Error_Handler");
    const auto& calls = board_.configuration_calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), c.last_calls) << "nothing after the failure";
    EXPECT_EQ(RCC->AHB1ENR & RCC_AHB1ENR_GPIOAEN, 0u);
    host_hal::board_record().faults() = {};
  }
}

TEST_F(FlightBoardTest, VectorTableHasEveryHandlerInItsPlace) {
  EXPECT_EQ(__Vectors[0].stack_top, &_estack);
  const std::vector<std::pair<int, IsrHandler>> system{
      {1, Reset_Handler},    {2, NMI_Handler},        {3, HardFault_Handler}, {4, MemManage_Handler},
      {5, BusFault_Handler}, {6, UsageFault_Handler}, {11, SVC_Handler},      {12, DebugMon_Handler},
      {14, PendSV_Handler},  {15, SysTick_Handler}};
  for (const auto& [word, expected] : system) EXPECT_EQ(__Vectors[word].handler, expected) << word;
  for (const int word : {7, 8, 9, 10, 13}) EXPECT_EQ(__Vectors[word].handler, nullptr) << word;
  const std::vector<int> reserved_lines{19, 20, 21, 22, 39, 43, 44, 45, 46, 48, 52, 53, 54, 55, 61,
                                        62, 63, 64, 65, 66, 74, 75, 76, 77, 78, 79, 80, 82, 83};
  int present = 0;
  for (int line = 0; line < 86; ++line) {
    const bool reserved = std::find(reserved_lines.begin(), reserved_lines.end(), line) != reserved_lines.end();
    EXPECT_EQ(__Vectors[16 + line].handler, reserved ? nullptr : Default_Handler) << "line " << line;
    present += reserved ? 0 : 1;
  }
  EXPECT_EQ(present, 57);
}

TEST_F(FlightBoardTest, ServiceHandlersReturnAtOnceWithoutEffect) {
  start();
  const auto now = board_.now();
  const uint32_t ticks = uwTick;
  const auto calls = board_.configuration_calls().size();
  SVC_Handler();
  DebugMon_Handler();
  PendSV_Handler();
  EXPECT_EQ(board_.now(), now);
  EXPECT_EQ(uwTick, ticks);
  EXPECT_EQ(board_.configuration_calls().size(), calls);
}

}  // namespace

// skelmar-sim reports what a debugger would show.
TEST(SkelmarSim, ReportsTheBoardStateAfterARun) {
  const auto idle = test_support::run_command(std::string(SKELMAR_SIM) + " --duration 50");
  ASSERT_EQ(idle.status, 0) << idle.output;
  for (const char* line : {"SYSCLK          16.000 MHz", "HCLK            16.000 MHz", "PCLK1           16.000 MHz",
                           "PCLK2           16.000 MHz", "SystemCoreClock 16000000 Hz",
                           "SysTick         reload 15999 (16000 core cycles per tick), priority 15",
                           "AHB1 clocks     GPIOA\n", "FPU access      CPACR 0x00F00000: CP10 full, CP11 full",
                           "voltage scale   VOS 0b11 (scale 1)", "firmware        idle in main"}) {
    EXPECT_NE(idle.output.find(line), std::string::npos) << line << "\n" << idle.output;
  }
  // An error stop nobody expected exits 3 and names the failed call; with
  // --expect error-stop it is the expected end.
  const auto failed = test_support::run_command(std::string(SKELMAR_SIM) + " --fail-init clock=timeout");
  EXPECT_EQ(failed.status, 3) << failed.output;
  EXPECT_NE(failed.output.find("firmware        error stop in Error_Handler, called from SystemClock_Config after "
                               "HAL_RCC_ClockConfig returned HAL_TIMEOUT (injected: --fail-init clock=timeout)"),
            std::string::npos)
      << failed.output;
  EXPECT_EQ(
      test_support::run_command(std::string(SKELMAR_SIM) + " --fail-init clock=timeout --expect error-stop").status, 0);
  EXPECT_EQ(test_support::run_command(std::string(SKELMAR_SIM) + " --duration 5 --expect error-stop").status, 3);
  EXPECT_EQ(test_support::run_command(std::string(SKELMAR_SIM) + " --fail-init pll=error").status, 2);
}

// Bad values end at once with one message and status 2 (timeout(1) turns a
// hang into 124): a NaN duration used to run for ever.
TEST(SkelmarSim, BadArgumentsEndAtOnceWithStatusTwo) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"--duration nan", "--duration: 'nan' is not a finite number"},
      {"--duration inf", "--duration: 'inf' is not a finite number"},
      {"--duration 1e400", "--duration: '1e400' is out of range"},
      {"--duration -5", "--duration: '-5' is out of range"},
      {"--duration 5ms", "--duration: '5ms' is not a number"},
      {"--fail-init osc", "bad status '' (use error, busy or timeout)"},
      {"--fail-init osc=maybe", "bad status 'maybe'"},
      {"--fail-init pll=error", "unknown call 'pll' (use osc or clock)"},
  };
  for (const auto& [args, message] : cases) {
    const auto result = test_support::run_command("timeout 10 " + std::string(SKELMAR_SIM) + " " + args);
    EXPECT_EQ(result.status, 2) << args << "\n" << result.output;
    EXPECT_NE(result.output.find(message), std::string::npos) << args << "\n" << result.output;
  }
}
