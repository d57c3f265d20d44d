// The transmitter firmware from reset: start-up order, the values it hands
// the HAL, the pin map, interrupts and tick, the error stop, and what each
// main-loop pass sends and draws — all seen from the simulated board.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Lumbrix.h"
#include "adc.h"
#include "host/board_record.hpp"
#include "sim/render/glass.hpp"
#include "spi.h"
#include "tests/support/error_stop.hpp"
#include "tests/support/talvik_fixture.hpp"
#include "usart.h"

namespace {

using sim::kPicosPerMilli;
using sim::PinConfig;
using sim::PinMode;
using sim::PinPull;
using sim::PinSpeed;
using sim::TransmitterBoard;

class Transmitter : public TalvikTest {
 protected:
  // Runs until `passes` main-loop passes are complete: the next pass has
  // started its first conversion.
  sim::StopInfo run_passes(std::uint64_t passes) {
    sim::Budget budget;
    budget.stop_when = [this, passes] { return board_.adc_conversions(9) >= passes + 1; };
    budget.until = board_.now() + 2 * sim::kPicosPerSecond;
    return board_.run(budget);
  }
};

TEST_F(Transmitter, StartsUpInOrder) {
  power_on();
  ASSERT_EQ(run_passes(1).reason, sim::StopReason::kCondition);
  // Register-level set-ups show as "set-up <register> mask <bits>".
  const auto setup = [](uint32_t address, uint32_t mask) {
    char text[48];
    std::snprintf(text, sizeof text, "set-up 0x%08X mask 0x%08X", address, mask);
    return std::string(text);
  };
  const auto apb2 = [&](uint32_t bit) { return setup(RCC_BASE + 0x18, bit); };
  const auto apb1 = [&](uint32_t bit) { return setup(RCC_BASE + 0x1C, bit); };
  const std::vector<std::string> expected{
      "HAL_Init",  // tick at priority 15: InterruptsAndTickAreSetAsTheBoardNeeds
      apb2(RCC_APB2ENR_AFIOEN),
      apb1(RCC_APB1ENR_PWREN),
      setup(AFIO_BASE + 0x04, AFIO_MAPR_SWJ_CFG_Msk),  // HAL_MspInit
      // HSE on, PLL from HSE x 9; HSI filled in but not acted on
      "HAL_RCC_OscConfig type 0x1 HSE 0x10000 prediv 0x0 LSE 0x0 HSI 0x1 trim 0 LSI 0x0 PLL 2 src 0x10000 mul 0x1C0000",
      // SYSCLK from the PLL, APB1 / 2, two wait states; then the tick restarted at 72 MHz
      "HAL_RCC_ClockConfig type 0xF SYSCLK 2 AHB 0x0 APB1 0x400 APB2 0x0 latency 2",
      "HAL_RCCEx_PeriphCLKConfig select 0x2 RTC 0x0 ADC 0x8000 USB 0x0",  // ADC clock PCLK2 / 6
      // MX_GPIO_Init: ports C, D, B, A, then the outputs
      apb2(RCC_APB2ENR_IOPCEN),
      apb2(RCC_APB2ENR_IOPDEN),
      apb2(RCC_APB2ENR_IOPBEN),
      apb2(RCC_APB2ENR_IOPAEN),
      "HAL_GPIO_Init C 0x4000",
      "HAL_GPIO_Init B 0x5000",
      // MX_ADC1_Init, its Msp first
      "HAL_ADC_Init",
      apb2(RCC_APB2ENR_ADC1EN),
      apb2(RCC_APB2ENR_IOPBEN),
      "HAL_GPIO_Init B 0x0003",
      "HAL_ADC_ConfigChannel",
      "HAL_ADC_ConfigChannel",
      // MX_USART1_UART_Init
      "HAL_UART_Init",
      apb2(RCC_APB2ENR_USART1EN),
      apb2(RCC_APB2ENR_IOPAEN),
      "HAL_GPIO_Init A 0x0200",
      "HAL_GPIO_Init A 0x0400",
      "HAL_NVIC_SetPriority 37",
      "HAL_NVIC_EnableIRQ 37",
      // MX_SPI2_Init
      "HAL_SPI_Init",
      apb1(RCC_APB1ENR_SPI2EN),
      apb2(RCC_APB2ENR_IOPBEN),
      "HAL_GPIO_Init B 0xA000",
  };
  EXPECT_EQ(board_.configuration_calls(), expected);

  // The outputs' latches go low before they drive; the panel is then reset and initialised.
  const auto events = board_.wires().events();
  std::vector<std::pair<int, std::uint16_t>> pin_writes;
  std::vector<int> levels;
  for (const auto& e : events) {
    if (e.kind != sim::WireEvent::Kind::kPinWrite || e.pins == GPIO_PIN_12) continue;
    pin_writes.emplace_back(e.port, e.pins);
    levels.push_back(e.level);
    if (pin_writes.size() == 4) break;
  }
  EXPECT_EQ(pin_writes,
            (std::vector<std::pair<int, std::uint16_t>>{{TransmitterBoard::kPortC, GPIO_PIN_14},
                                                        {TransmitterBoard::kPortB, GPIO_PIN_12 | GPIO_PIN_14},
                                                        {TransmitterBoard::kPortB, GPIO_PIN_14},
                                                        {TransmitterBoard::kPortB, GPIO_PIN_14}}));
  EXPECT_EQ(levels, (std::vector<int>{0, 0, 0, 1}));
  EXPECT_TRUE(board_.diagnostics().empty()) << board_.diagnostics().front();
  EXPECT_TRUE(board_.unmodelled_accesses().empty())
      << chips::describe(board_.unmodelled_accesses().front(), board_.unmodelled_accesses().front().function);
}

TEST_F(Transmitter, HandsTheHalTheBoardsSettings) {
  power_on();
  ASSERT_EQ(run_passes(1).reason, sim::StopReason::kCondition);

  EXPECT_EQ(hadc1.Instance, ADC1);
  EXPECT_EQ(hadc1.Init.DataAlign, 0u);
  EXPECT_EQ(hadc1.Init.ScanConvMode, 0x100u);
  EXPECT_EQ(hadc1.Init.ContinuousConvMode, DISABLE);
  EXPECT_EQ(hadc1.Init.NbrOfConversion, 2u);
  EXPECT_EQ(hadc1.Init.DiscontinuousConvMode, ENABLE);
  EXPECT_EQ(hadc1.Init.NbrOfDiscConversion, 1u);
  EXPECT_EQ(hadc1.Init.ExternalTrigConv, 0xE0000u);
  const auto& adc = board_.adc_setup();
  EXPECT_EQ(adc.sequence[0], 9);
  EXPECT_EQ(adc.sequence[1], 8);
  EXPECT_EQ(adc.sample_time[9], 7);
  EXPECT_EQ(adc.sample_time[8], 7);

  EXPECT_EQ(hspi2.Instance, SPI2);
  const SPI_InitTypeDef& spi = hspi2.Init;
  EXPECT_EQ(
      std::vector<uint32_t>({spi.Mode, spi.Direction, spi.DataSize, spi.CLKPolarity, spi.CLKPhase, spi.NSS,
                             spi.BaudRatePrescaler, spi.FirstBit, spi.TIMode, spi.CRCCalculation, spi.CRCPolynomial}),
      std::vector<uint32_t>({0x104, 0, 0, 0, 0, 0x200, 0, 0, 0, 0, 10}));
  EXPECT_EQ(board_.spi_sck_hz(), 18'000'000u);

  EXPECT_EQ(huart1.Instance, USART1);
  const UART_InitTypeDef& uart = huart1.Init;
  EXPECT_EQ(std::vector<uint32_t>({uart.BaudRate, uart.WordLength, uart.StopBits, uart.Parity, uart.Mode,
                                   uart.HwFlowCtl, uart.OverSampling}),
            std::vector<uint32_t>({115200, 0, 0, 0, 0xC, 0, 0}));

  // The clock records, as the RCC registers took them.
  const auto clocks = board_.clocks();
  EXPECT_EQ(clocks.sysclk, 72'000'000u);
  EXPECT_EQ(clocks.pclk1, 36'000'000u);
  EXPECT_EQ(clocks.pclk2, 72'000'000u);
  EXPECT_EQ(clocks.adcclk, 12'000'000u);
  EXPECT_EQ(RCC->CFGR & (RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL_Msk | RCC_CFGR_PLLXTPRE), 0x10000u | 0x1C0000u);
  EXPECT_EQ(
      RCC->CFGR & (RCC_CFGR_SW_Msk | RCC_CFGR_HPRE_Msk | RCC_CFGR_PPRE1_Msk | RCC_CFGR_PPRE2_Msk | RCC_CFGR_ADCPRE_Msk),
      2u | 0x400u | 0x8000u);
  EXPECT_EQ(FLASH->ACR & (FLASH_ACR_LATENCY_Msk | FLASH_ACR_PRFTBE), 2u | FLASH_ACR_PRFTBE);
  EXPECT_EQ(SystemCoreClock, 72'000'000u);

  // Peripheral clocks, debug port and the system part of HAL_Init.
  EXPECT_EQ(RCC->APB2ENR, RCC_APB2ENR_AFIOEN | RCC_APB2ENR_IOPAEN | RCC_APB2ENR_IOPBEN | RCC_APB2ENR_IOPCEN |
                              RCC_APB2ENR_IOPDEN | RCC_APB2ENR_ADC1EN | RCC_APB2ENR_USART1EN);
  EXPECT_EQ(RCC->APB1ENR, RCC_APB1ENR_SPI2EN | RCC_APB1ENR_PWREN);
  // SWJ_CFG is write-only: the chip model keeps what was written.
  EXPECT_EQ(board_.chip().swj_cfg(), 2u) << "JTAG off, serial wire on";
}

TEST_F(Transmitter, InterruptsAndTickAreSetAsTheBoardNeeds) {
  power_on();
  ASSERT_EQ(run_passes(1).reason, sim::StopReason::kCondition);
  EXPECT_EQ(NVIC_GetPriorityGrouping(), NVIC_PRIORITYGROUP_4);
  EXPECT_EQ(NVIC_GetPriority(SysTick_IRQn), 15u);
  EXPECT_EQ(uwTickPrio, 15u);
  EXPECT_EQ(SysTick->LOAD, 72000u - 1u);
  EXPECT_EQ(board_.systick_period(), kPicosPerMilli);
  EXPECT_EQ(NVIC_GetPriority(USART1_IRQn), 0u);
  for (int irq = 0; irq < 43; ++irq) EXPECT_EQ(NVIC_GetEnableIRQ(irq), irq == USART1_IRQn ? 1u : 0u) << irq;
  // A USART1 interrupt goes to the HAL's handler, which has nothing to do.
  board_.raise_irq(USART1_IRQn);
  EXPECT_EQ(board_.exceptions_taken(sim::kFirstIrqVector + USART1_IRQn), 1u);
}

TEST_F(Transmitter, ConfiguresExactlyThePinMap) {
  power_on();
  ASSERT_EQ(run_passes(1).reason, sim::StopReason::kCondition);
  constexpr PinConfig kOutLow{PinMode::kOutputPushPull, PinPull::kNone, PinSpeed::kLow2MHz};
  constexpr PinConfig kAltHigh{PinMode::kAltPushPull, PinPull::kNone, PinSpeed::kHigh50MHz};
  constexpr PinConfig kAnalog{PinMode::kAnalog, PinPull::kNone, PinSpeed::kNone};
  constexpr PinConfig kInput{PinMode::kInputFloating, PinPull::kNone, PinSpeed::kNone};
  struct Expected {
    int port, pin;
    PinConfig config;
  };
  const std::vector<Expected> pin_map{
      {0, 9, kAltHigh},  {0, 10, kInput},  {1, 0, kAnalog},   {1, 1, kAnalog},  {1, 12, kOutLow},
      {1, 13, kAltHigh}, {1, 14, kOutLow}, {1, 15, kAltHigh}, {2, 14, kOutLow},
  };
  for (int port = 0; port < TransmitterBoard::kPorts; ++port) {
    for (int pin = 0; pin < 16; ++pin) {
      PinConfig expected{};  // the reset state: floating input
      for (const auto& e : pin_map) {
        if (e.port == port && e.pin == pin) expected = e.config;
      }
      EXPECT_EQ(board_.pin(port, pin), expected) << "P" << static_cast<char>('A' + port) << pin;
    }
  }
  EXPECT_FALSE(board_.gpio_latch(TransmitterBoard::kPortC, 14));
  EXPECT_TRUE(board_.gpio_latch(TransmitterBoard::kPortB, 14)) << "panel released by the driver";
}

// Every failing bring-up call ends in the error stop, with interrupts masked
// and the tick stopped; what the pins and the panel show depends on how far
// the bring-up got.
TEST_F(Transmitter, FailedBringUpStopsInTheErrorStop) {
  using host_hal::InitCall;
  struct Case {
    const char* name;
    bool crystal_missing;
    std::optional<host_hal::InitFailure> failure;
    bool pins_configured;
  };
  const std::vector<Case> cases{
      {"missing crystal", true, std::nullopt, false},
      {"oscillator", false, host_hal::InitFailure{InitCall::kOscConfig, 0, HAL_ERROR}, false},
      {"bus clocks", false, host_hal::InitFailure{InitCall::kClockConfig, 0, HAL_TIMEOUT}, false},
      {"ADC clock", false, host_hal::InitFailure{InitCall::kPeriphClkConfig, 0, HAL_BUSY}, false},
      {"ADC", false, host_hal::InitFailure{InitCall::kAdcInit, 0, HAL_ERROR}, true},
      {"ADC rank 1", false, host_hal::InitFailure{InitCall::kAdcConfigChannel, 0, HAL_ERROR}, true},
      {"ADC rank 2", false, host_hal::InitFailure{InitCall::kAdcConfigChannel, 1, HAL_ERROR}, true},
      {"UART", false, host_hal::InitFailure{InitCall::kUartInit, 0, HAL_ERROR}, true},
      {"SPI", false, host_hal::InitFailure{InitCall::kSpiInit, 0, HAL_ERROR}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    power_on();
    board_.faults().crystal_missing = c.crystal_missing;
    host_hal::board_record().faults().init_failure = c.failure;
    // The crystal's time-out is 100 ticks of 2 ms.
    test_support::expect_error_stop(board_, board_.run_for(400 * kPicosPerMilli), "Error_Handler");

    EXPECT_EQ(board_.wires().total_spi_bytes(), 0u) << "the panel is never initialised";
    EXPECT_TRUE(board_.panel().held_in_reset());
    const auto glass = sim::capture(board_.panel());
    EXPECT_EQ(glass, sim::GlassFrame{}) << "dark panel";
    const PinConfig output{PinMode::kOutputPushPull, PinPull::kNone, PinSpeed::kLow2MHz};
    for (const auto& [port, pin] : std::vector<std::pair<int, int>>{{1, 12}, {1, 14}, {2, 14}}) {
      EXPECT_EQ(board_.pin(port, pin), c.pins_configured ? output : PinConfig{});
      EXPECT_FALSE(board_.line_level(port, pin));
    }
  }
}

TEST_F(Transmitter, EachPassConvertsBothAxesAndSendsOneFullRefresh) {
  power_on();
  ASSERT_EQ(run_passes(3).reason, sim::StopReason::kCondition);
  const auto before = board_.wires().total_spi_bytes();
  const auto conversions8 = board_.adc_conversions(8);
  ASSERT_EQ(run_passes(4).reason, sim::StopReason::kCondition);
  EXPECT_EQ(board_.adc_conversions(8) - conversions8, 1u);

  const auto bytes = board_.wires().spi_bytes();
  ASSERT_EQ(board_.wires().total_spi_bytes() - before, 1048u);
  // The last 1048 bytes are one refresh: per page B0+p, 00, 10 as commands, then 128 data bytes.
  const std::vector<sim::WireEvent> pass(bytes.end() - 1048, bytes.end());
  for (int page = 0; page < 8; ++page) {
    const auto* p = &pass[static_cast<size_t>(page * 131)];
    EXPECT_EQ(p[0].value, 0xB0 + page);
    EXPECT_EQ(p[1].value, 0x00);
    EXPECT_EQ(p[2].value, 0x10);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i].dc, 0);
    for (int i = 3; i < 131; ++i) ASSERT_EQ(p[i].dc, 1);
  }
}

// What the loop draws for the stick positions that matter, compared with
// the same text drawn by the driver into a fresh frame buffer.
TEST_F(Transmitter, ShowsTheStickValues) {
  struct Case {
    std::uint16_t raw0, raw1;
    std::uint32_t shown0, shown1;
    float value1;
  };
  const std::vector<Case> cases{
      {2048, 2048, 0, 0, 0.0f},             // centred
      {0, 2048, 100, 0, 0.0f},              // axis 0 at its lower end: magnitude 100
      {2048, 0, 0, 200, -200.0f},           // axis 1 at its lower end
      {2048, 4095, 0, 199, 199.90234375f},  // axis 1 at its upper end
      {4095, 2041, 99, 0, -0.68359375f},    // below 1 in magnitude shows 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.raw0 << "," << c.raw1);
    power_on();
    board_.joystick().set(0, c.raw0);
    board_.joystick().set(1, c.raw1);
    ASSERT_EQ(run_passes(2).reason, sim::StopReason::kCondition);

    std::vector<uint8_t> shown;
    for (int page = 0; page < 8; ++page) {
      for (int column = 0; column < 128; ++column) shown.push_back(board_.panel().ram(page, column));
    }
    board_.power_off();
    for (auto& column : ABS_OLED_GRAM) {
      for (auto& byte : column) byte = 0;
    }
    ABS_OLED_ShowNum(0, 32, c.shown0, 4, 8, 1);
    ABS_OLED_ShowNum(0, 40, c.shown1, 4, 8, 1);
    ABS_OLED_Showdecimal(0, 0, -12.5f, 3, 1, 16, 1);
    ABS_OLED_Showdecimal(0, 16, c.value1, 3, 1, 16, 1);
    std::vector<uint8_t> expected;
    for (int page = 0; page < 8; ++page) {
      for (int column = 0; column < 128; ++column) expected.push_back(ABS_OLED_GRAM[column][page]);
    }
    EXPECT_EQ(shown, expected);
  }
}

// A stick script over passes gives this panel; the golden frame is the
// glass as terminal text. Set UPDATE_GOLDEN=1 to write it anew after a
// deliberate change, and look at it before committing.
TEST_F(Transmitter, StickScriptGivesTheGoldenFrame) {
  power_on();
  const std::vector<std::array<std::uint16_t, 2>> script{
      {2048, 2048}, {1500, 2600}, {900, 3300}, {300, 3900}, {0, 4095}};
  for (std::uint64_t pass = 0; pass < 25; ++pass) {
    const auto& position = script[std::min<std::size_t>(pass / 5, script.size() - 1)];
    board_.joystick().set(0, position[0]);
    board_.joystick().set(1, position[1]);
    ASSERT_EQ(run_passes(pass + 1).reason, sim::StopReason::kCondition);
  }
  const std::string frame = sim::render_text(sim::capture(board_.panel()));
  const std::string path = std::string(RC_SOURCE_DIR) + "/tests/talvik/golden/stick_script.txt";
  if (std::getenv("UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path) << frame;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << "missing " << path;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(frame, golden.str()) << "now:\n" << frame;
}

}  // namespace
