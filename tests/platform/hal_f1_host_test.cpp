// The host backend of the STM32F1 HAL on the simulated transmitter board:
// the semantics the firmware relies on, checked on the board's state, the
// wire record and the panel.
#include <string>
#include <tuple>
#include <vector>

#include "host/board_record.hpp"
#include "sim/render/glass.hpp"
#include "tests/support/clocks.hpp"
#include "tests/platform/f1_fixture.hpp"

namespace {

using sim::kPicosPerMicro;
using sim::kPicosPerMilli;

// --------------------------------------------------------------- clocks --

TEST_F(F1Host, TickLastsTwoMillisecondsUntilTheClockConfigurationAndOneAfter) {
  // HAL_Init sets the tick from SystemCoreClock before any clock request has been made, so the
  // length of a tick here follows from two values that disagree: the frequency the variable claims
  // and the one the core really runs at.
  HAL_Init();
  EXPECT_EQ(SysTick->LOAD, 16000u - 1u);  // from SystemCoreClock = 16 MHz, counted at the 8 MHz HSI
  // 16000 counts at 8 MHz last 2 ms instead of the nominal 1 ms, so a HAL time-out counted in
  // ticks takes twice as long until the clock configuration reprograms the timer.
  EXPECT_EQ(board_.systick_period(), 2 * kPicosPerMilli);
  EXPECT_EQ(uwTickPrio, 15u);
  EXPECT_EQ(NVIC_GetPriority(SysTick_IRQn), 15u);
  EXPECT_EQ(NVIC_GetPriorityGrouping(), NVIC_PRIORITYGROUP_4);
  EXPECT_TRUE(FLASH->ACR & FLASH_ACR_PRFTBE);

  uint32_t start = uwTick;
  board_.spend_time(20 * kPicosPerMilli);
  // 20 ms at 2 ms a tick give 10 ticks. The unsigned difference from a start value keeps the check
  // independent of ticks counted earlier in the test.
  EXPECT_EQ(uwTick - start, 10u);

  ASSERT_EQ(configure_oscillator(), HAL_OK);
  ASSERT_EQ(configure_buses(), HAL_OK);
  EXPECT_EQ(SystemCoreClock, 72'000'000u);
  // The clock configuration updates SystemCoreClock and sets the tick up again from it: 72000
  // counts at 72 MHz last 1 ms. The tick priority has to survive this second set-up unchanged.
  EXPECT_EQ(SysTick->LOAD, 72000u - 1u);
  EXPECT_EQ(board_.systick_period(), 1 * kPicosPerMilli);
  EXPECT_EQ(uwTickPrio, 15u);

  start = uwTick;
  board_.spend_time(20 * kPicosPerMilli);
  EXPECT_EQ(uwTick - start, 20u);
  // The handler adds one to uwTick per exception, so equal totals show that no tick was lost or
  // counted twice, not even while the timer was being reprogrammed.
  EXPECT_EQ(board_.exceptions_taken(sim::kSysTickVector), uwTick);
}

TEST_F(F1Host, ClockTreeFollowsTheRequestedDividers) {
  bring_up_clocks();
  // All five clocks are compared at once. APB1 runs at half of HCLK because 36 MHz is its limit on
  // this chip, and the ADC clock is 72 MHz / 6 = 12 MHz, below the converter's 14 MHz limit.
  EXPECT_EQ(board_.clocks(), (sim::TransmitterBoard::Clocks{.sysclk = 72'000'000u,
                                                            .hclk = 72'000'000u,
                                                            .pclk1 = 36'000'000u,
                                                            .pclk2 = 72'000'000u,
                                                            .adcclk = 12'000'000u}));
  // Above 48 MHz the flash needs two wait states; with fewer the core could fetch wrong
  // instructions at 72 MHz.
  EXPECT_EQ(FLASH->ACR & FLASH_ACR_LATENCY_Msk, 2u);
  EXPECT_EQ(HAL_RCC_GetPCLK1Freq(), 36'000'000u);
  EXPECT_EQ(HAL_RCC_GetPCLK2Freq(), 72'000'000u);
  // The streamed message is evaluated only when the expectation fails, so front() is not reached
  // with an empty list.
  EXPECT_TRUE(board_.diagnostics().empty()) << board_.diagnostics().front();
}

TEST_F(F1Host, MissingCrystalFailsTheOscillatorAfterItsStartUpTimeOut) {
  board_.faults().crystal_missing = true;
  HAL_Init();
  // Timing starts after HAL_Init, so the measured span covers the oscillator call alone.
  const auto start = board_.now();
  EXPECT_EQ(configure_oscillator(), HAL_TIMEOUT);
  // 100 ticks of 2 ms, the tick still running from the internal oscillator.
  const auto waited = board_.now() - start;
  // The window is 6 ms wide, three ticks of 2 ms, which leaves room for the tick in progress when
  // the wait began and the one it ends on.
  EXPECT_GE(waited, 200 * kPicosPerMilli);
  EXPECT_LT(waited, 206 * kPicosPerMilli);
  EXPECT_EQ(configure_buses(), HAL_ERROR);  // the PLL never locked
  // With the switch to the PLL refused, the core keeps running from the 8 MHz internal oscillator,
  // which is what lets firmware carry on to its error handling.
  EXPECT_EQ(board_.clocks().sysclk, 8'000'000u);
}

// Each initialisation call can be made to fail on its own; the rest go on.
TEST_F(F1Host, ChosenInitialisationCallFailsWithTheChosenStatus) {
  using host_hal::InitCall;
  // Each row names the call, which of its occurrences fails (counted from 0) and the status it
  // returns. The statuses vary so that a backend answering HAL_ERROR for everything would be
  // caught. Occurrence 1 of the channel call is the one for rank 2.
  const std::vector<std::tuple<InitCall, uint32_t, HAL_StatusTypeDef>> cases{
      {InitCall::kOscConfig, 0, HAL_ERROR},         {InitCall::kClockConfig, 0, HAL_BUSY},
      {InitCall::kPeriphClkConfig, 0, HAL_TIMEOUT}, {InitCall::kAdcInit, 0, HAL_ERROR},
      {InitCall::kAdcConfigChannel, 1, HAL_ERROR},  {InitCall::kSpiInit, 0, HAL_TIMEOUT},
      {InitCall::kUartInit, 0, HAL_BUSY},
  };
  for (const auto& [call, occurrence, status] : cases) {
    SCOPED_TRACE(host_hal::to_string(call));
    // A fresh power-on gives each case an untouched clock tree. The assignment below replaces the
    // failure chosen by the case before, so one failure is in force at a time.
    board_.power_on_direct(vectors_);
    host_hal::board_record().faults().init_failure =
        host_hal::InitFailure{call, occurrence, static_cast<uint8_t>(status)};
    HAL_Init();
    // Elements of a braced list are evaluated from left to right, so the three clock calls run in
    // the order written. Their results are collected instead of asserted, because the calls after
    // a failing one must still be made.
    std::vector<std::pair<InitCall, HAL_StatusTypeDef>> results{
        {InitCall::kOscConfig, configure_oscillator()},
        {InitCall::kClockConfig, configure_buses()},
        {InitCall::kPeriphClkConfig, configure_adc_clock()},
    };
    // The handle is filled in here because init_adc() returns at its first failure and would merge
    // the results of several calls into one status.
    adc_ = {};
    adc_.Instance = ADC1;
    adc_.Init.NbrOfConversion = 2;
    adc_.Init.ScanConvMode = ADC_SCAN_ENABLE;
    results.emplace_back(InitCall::kAdcInit, HAL_ADC_Init(&adc_));
    // Only the channel call whose occurrence is chosen may fail; the other is labelled with a call that never does
    // here.
    for (uint32_t rank = 1; rank <= 2; ++rank) {
      ADC_ChannelConfTypeDef channel{ADC_CHANNEL_8, rank, ADC_SAMPLETIME_239CYCLES_5};
      const auto result = HAL_ADC_ConfigChannel(&adc_, &channel);
      // For the kAdcConfigChannel case occurrence is 1, so rank 2 gets the real label and must
      // return HAL_ERROR, while rank 1 must return HAL_OK. In the other cases rank 1 carries the
      // label, but the chosen call is a different one, so both ranks must succeed.
      results.emplace_back(rank - 1 == occurrence ? InitCall::kAdcConfigChannel : InitCall::kHalInit, result);
    }
    // The UART and SPI handles are new and zeroed in each case, so no state carries over from an
    // earlier initialisation.
    UART_HandleTypeDef uart{};
    uart.Instance = USART1;
    uart.Init.BaudRate = 115200;
    results.emplace_back(InitCall::kUartInit, HAL_UART_Init(&uart));
    SPI_HandleTypeDef spi{};
    spi.Instance = SPI2;
    results.emplace_back(InitCall::kSpiInit, HAL_SPI_Init(&spi));

    for (const auto& [which, result] : results) {
      // In the case of kUartInit with HAL_BUSY, one entry must be HAL_BUSY and the other seven
      // HAL_OK. The two overrides below apply when the oscillator call is the chosen one, since
      // later calls depend on the clocks it should have started.
      HAL_StatusTypeDef expected = which == call ? status : HAL_OK;
      // Without the oscillator step the PLL never runs, so the switch to it fails for real.
      if (call == InitCall::kOscConfig && which == InitCall::kClockConfig) expected = HAL_ERROR;
      // That failed switch leaves APB2 at its /16 safety setting: 1 MHz has no divider for 115200 baud.
      if (call == InitCall::kOscConfig && which == InitCall::kUartInit) expected = HAL_ERROR;
      EXPECT_EQ(result, expected) << host_hal::to_string(which);
    }
  }
}

// ------------------------------------------------------------------ ADC --

TEST_F(F1Host, AdcConvertsOneRankPerStartInSequenceOrder) {
  bring_up_clocks();
  ASSERT_EQ(init_adc(), HAL_OK);
  board_.joystick().set(0, 100);   // PB1, channel 9
  board_.joystick().set(1, 3000);  // PB0, channel 8

  // Initialisation leaves the converter without power; the first start switches it on, and it
  // stays on until the stop at the end.
  EXPECT_FALSE(board_.adc_powered());
  // Four starts walk the two-rank sequence twice, wrapping round after rank 2. Channel 9 is rank
  // 1, so axis 0's value of 100 comes first.
  for (const uint32_t expected : {100u, 3000u, 100u, 3000u}) {
    ASSERT_EQ(HAL_ADC_Start(&adc_), HAL_OK);
    EXPECT_TRUE(board_.adc_powered());
    EXPECT_EQ(HAL_ADC_GetState(&adc_) & HAL_ADC_STATE_REG_EOC, 0u) << "a start clears the flag";
    ASSERT_EQ(HAL_ADC_PollForConversion(&adc_, 10), HAL_OK);
    EXPECT_NE(HAL_ADC_GetState(&adc_) & HAL_ADC_STATE_REG_EOC, 0u) << "a completed wait sets it";
    EXPECT_EQ(HAL_ADC_GetValue(&adc_), expected);
  }
  // Two conversions per channel add up to the four starts. A backend that scanned both ranks on
  // each start would count four per channel.
  EXPECT_EQ(board_.adc_conversions(9), 2u);
  EXPECT_EQ(board_.adc_conversions(8), 2u);
  ASSERT_EQ(HAL_ADC_Stop(&adc_), HAL_OK);
  EXPECT_FALSE(board_.adc_powered());
}

TEST_F(F1Host, AdcConversionTakesSamplingTimePlusTwelveAndAHalfAdcClocks) {
  bring_up_clocks();
  ASSERT_EQ(init_adc(), HAL_OK);
  ASSERT_EQ(HAL_ADC_Start(&adc_), HAL_OK);  // powers up: 1 us of stabilisation first
  ASSERT_EQ(HAL_ADC_PollForConversion(&adc_, 10), HAL_OK);
  // (239.5 + 12.5) cycles at 12 MHz, and the poll ends when the conversion does.
  EXPECT_EQ(board_.chip().adc_conversion_time(9), 21 * kPicosPerMicro);
  // The converter is still powered from the first start, so the span measured from here leaves out
  // the stabilisation time.
  ASSERT_EQ(HAL_ADC_Start(&adc_), HAL_OK);
  const auto started = board_.now();
  ASSERT_EQ(HAL_ADC_PollForConversion(&adc_, 10), HAL_OK);
  // 252 cycles at 12 MHz are 21 us. The upper bound, 1 us higher, would catch a poll that went on
  // until the next 1 ms tick instead of ending with the conversion.
  EXPECT_GE(board_.now() - started, 21 * kPicosPerMicro);
  EXPECT_LT(board_.now() - started, 22 * kPicosPerMicro);
}

TEST_F(F1Host, StalledConversionTimesOutAfterTenTicksAndLeavesTheFlagClear) {
  bring_up_clocks();
  ASSERT_EQ(init_adc(), HAL_OK);
  // The pattern counts conversions of channel 8 alone, from 0, so index 1 is its second one.
  // Channel 9 goes first in a pass, which makes this the fourth of the six polls.
  board_.faults().adc_stalls.push_back({8, sim::IndexPattern::only(1)});  // channel 8, second pass

  std::vector<HAL_StatusTypeDef> polls;
  std::vector<bool> flags;
  sim::SimTime stalled_wait = 0;
  for (int pass = 0; pass < 3; ++pass) {
    for (int axis = 0; axis < 2; ++axis) {
      // The start clears the end-of-conversion flag, so a clear flag after the stalled poll cannot
      // be hidden by the previous conversion's result.
      HAL_ADC_Start(&adc_);
      const auto start = board_.now();
      polls.push_back(HAL_ADC_PollForConversion(&adc_, 10));
      if (polls.back() != HAL_OK) stalled_wait = board_.now() - start;
      flags.push_back((HAL_ADC_GetState(&adc_) & HAL_ADC_STATE_REG_EOC) != 0);
    }
    // The stop cuts the converter's power, so the pass after the stall begins from a new start
    // with channel 9 and succeeds on both axes.
    HAL_ADC_Stop(&adc_);
  }
  EXPECT_EQ(polls, (std::vector<HAL_StatusTypeDef>{HAL_OK, HAL_OK, HAL_OK, HAL_TIMEOUT, HAL_OK, HAL_OK}));
  EXPECT_EQ(flags, (std::vector<bool>{true, true, true, false, true, true}));
  // Ten ticks of 1 ms, with up to two more because the wait begins somewhere inside a tick and
  // ends on one.
  EXPECT_GE(stalled_wait, 10 * kPicosPerMilli);
  EXPECT_LE(stalled_wait, 12 * kPicosPerMilli);
}

// ------------------------------------------------------------------ SPI --

TEST_F(F1Host, SpiBytesCarryTheLineLevelsAndTakeEightSpiClocks) {
  bring_up_clocks();
  ASSERT_EQ(init_panel_link(), HAL_OK);
  // Reset is released before any byte is sent, so both bytes must be recorded with the reset line
  // high. This is also the write the search at the end of the test expects to find first.
  HAL_GPIO_WritePin(GPIOB, GPIO_PIN_14, GPIO_PIN_SET);
  ASSERT_EQ(send(0xAE, false), HAL_OK);
  ASSERT_EQ(send(0x5A, true), HAL_OK);

  const auto bytes = board_.wires().spi_bytes();
  ASSERT_EQ(bytes.size(), 2u);
  EXPECT_EQ(bytes[0].value, 0xAE);
  EXPECT_EQ(bytes[0].dc, 0);
  EXPECT_EQ(bytes[0].reset, 1);
  EXPECT_EQ(bytes[1].value, 0x5A);
  EXPECT_EQ(bytes[1].dc, 1);
  // SPI2 is fed from APB1, so 18 MHz is the 36 MHz bus clock divided by 2.
  EXPECT_EQ(bytes[0].sck_hz, 18'000'000u);
  // 8 clocks at 18 MHz = 444.4 ns, plus the pin write and the calls around it
  EXPECT_GE(bytes[1].at - bytes[0].at, 444 * sim::kPicosPerNano);
  EXPECT_LT(bytes[1].at - bytes[0].at, 3 * kPicosPerMicro);

  const auto events = board_.wires().events();
  // Finding the reset write first shows that making the pins outputs is not recorded as a pin
  // write, and that the record keeps the order in which the firmware acted.
  const auto first_pin = std::find_if(
      events.begin(), events.end(), [](const sim::WireEvent& e) { return e.kind == sim::WireEvent::Kind::kPinWrite; });
  ASSERT_NE(first_pin, events.end());
  EXPECT_EQ(first_pin->port, sim::TransmitterBoard::kPortB);
  EXPECT_EQ(first_pin->pins, GPIO_PIN_14);
  EXPECT_EQ(first_pin->level, 1);
}

TEST_F(F1Host, ChosenSpiTransfersFailAndATimeOutCostsItsFullLength) {
  bring_up_clocks();
  ASSERT_EQ(init_panel_link(), HAL_OK);
  HAL_GPIO_WritePin(GPIOB, GPIO_PIN_14, GPIO_PIN_SET);
  // Transfers are counted from 0, so the index matches i in the loop below. The periodic pattern
  // starts at 5 and repeats after 10, hitting 5 and 15 among the 20 transfers.
  auto& faults = host_hal::board_record().faults().spi_faults;
  faults.push_back({sim::IndexPattern::only(2), HAL_ERROR});
  faults.push_back({sim::IndexPattern::only(3), HAL_TIMEOUT});
  faults.push_back({sim::IndexPattern::periodic(5, 10), HAL_BUSY});

  std::vector<HAL_StatusTypeDef> statuses;
  sim::SimTime timeout_cost = 0;
  for (uint8_t i = 0; i < 20; ++i) {
    const auto start = board_.now();
    uint8_t byte = i;
    statuses.push_back(HAL_SPI_Transmit(&spi_, &byte, 1, 1000));
    // One transfer times out, the one at index 3, so timeout_cost holds its duration and is not
    // overwritten.
    if (statuses.back() == HAL_TIMEOUT) timeout_cost = board_.now() - start;
  }
  std::vector<HAL_StatusTypeDef> expected(20, HAL_OK);
  expected[2] = HAL_ERROR;
  expected[3] = HAL_TIMEOUT;
  expected[5] = expected[15] = HAL_BUSY;
  EXPECT_EQ(statuses, expected);
  EXPECT_GE(timeout_cost, 1000 * kPicosPerMilli);
  EXPECT_LE(timeout_cost, 1002 * kPicosPerMilli);

  // The record keeps every attempt with its status; the panel got only the sent bytes.
  const auto bytes = board_.wires().spi_bytes();
  ASSERT_EQ(bytes.size(), 20u);
  for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i].status, expected[i]) << i;
  // 20 attempts less the four that failed, at 2, 3, 5 and 15, leave 16 bytes for the panel.
  EXPECT_EQ(board_.panel().counters().bytes_received, 16u);
}

TEST_F(F1Host, PeripheralsWithTheirClockOffIgnoreTheFirmware) {
  HAL_GPIO_WritePin(GPIOB, GPIO_PIN_12, GPIO_PIN_SET);  // port B clock still off
  // The write is dropped, so the latch stays low, and the board leaves one note naming the port.
  // Without the note a forgotten clock enable would show up merely as a dead pin.
  EXPECT_FALSE(board_.gpio_latch(sim::TransmitterBoard::kPortB, 12));
  ASSERT_EQ(board_.diagnostics().size(), 1u);
  EXPECT_NE(board_.diagnostics()[0].find("GPIOB with its peripheral clock off"), std::string::npos)
      << board_.diagnostics()[0];
}

TEST_F(F1Host, PinConfigurationIsKeptPerPin) {
  __HAL_RCC_GPIOA_CLK_ENABLE();
  GPIO_InitTypeDef tx{GPIO_PIN_9, GPIO_MODE_AF_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_HIGH};
  HAL_GPIO_Init(GPIOA, &tx);
  // Pins 8 to 15 share one configuration register, four bits per pin, so setting up PA10 must
  // rewrite its own bits and leave PA9, configured just before, and PA8 as they were.
  GPIO_InitTypeDef rx{GPIO_PIN_10, GPIO_MODE_INPUT, GPIO_NOPULL, 0};
  HAL_GPIO_Init(GPIOA, &rx);
  using sim::PinConfig;
  using sim::PinMode;
  EXPECT_EQ(board_.pin(0, 9), (PinConfig{PinMode::kAltPushPull, sim::PinPull::kNone, sim::PinSpeed::kHigh50MHz}));
  EXPECT_EQ(board_.pin(0, 10), (PinConfig{PinMode::kInputFloating, sim::PinPull::kNone, sim::PinSpeed::kNone}));
  EXPECT_EQ(board_.pin(0, 8), PinConfig{});  // untouched pins keep their reset state
}

// ------------------------------------------------------------ NVIC, UART --

int g_usart1_entries = 0;

TEST_F(F1Host, EnabledDeviceInterruptEntersItsHandlerUnlessMasked) {
  // The counter is global so that the lambda below needs no capture, and it is cleared here
  // because it outlives the test.
  g_usart1_entries = 0;
  test_firmware::set_usart1_body([] { ++g_usart1_entries; });
  HAL_Init();
  HAL_NVIC_SetPriority(USART1_IRQn, 0, 0);
  EXPECT_EQ(NVIC_GetPriority(USART1_IRQn), 0u);

  // The request is remembered while the interrupt is disabled, and enabling it enters the handler
  // at once, before the next line of the test runs.
  board_.raise_irq(USART1_IRQn);
  EXPECT_EQ(g_usart1_entries, 0) << "not enabled yet: stays pending";
  HAL_NVIC_EnableIRQ(USART1_IRQn);
  EXPECT_EQ(g_usart1_entries, 1);
  EXPECT_EQ(NVIC_GetEnableIRQ(USART1_IRQn), 1u);

  // With interrupts masked, an enabled request is held back in the same way and taken when the
  // mask is lifted. The second round lowers the request before unmasking, so nothing is left to
  // take and the count stays at 2.
  __disable_irq();
  board_.raise_irq(USART1_IRQn);
  EXPECT_EQ(g_usart1_entries, 1);
  __enable_irq();
  EXPECT_EQ(g_usart1_entries, 2);

  __disable_irq();
  board_.raise_irq(USART1_IRQn);
  board_.lower_irq(USART1_IRQn);
  __enable_irq();
  EXPECT_EQ(g_usart1_entries, 2) << "withdrawn before it was taken";
  // The handler body belongs to the shared test firmware, so it is taken out again to keep a later
  // test's USART1 interrupt from running it.
  test_firmware::set_usart1_body(nullptr);
}

// ----------------------------------------------------------------- panel --

TEST_F(F1Host, PanelFollowsTheInitialisationStreamAndShowsAPageWrite) {
  bring_up_clocks();
  ASSERT_EQ(init_panel_link(), HAL_OK);
  EXPECT_TRUE(board_.panel().held_in_reset()) << "reset line low since it became an output";
  // The line is already low, so the high write is the one that changes it and releases the panel.
  // This has to come before the stream, or the commands would be sent to a panel held in reset.
  HAL_GPIO_WritePin(GPIOB, GPIO_PIN_14, GPIO_PIN_RESET);
  HAL_GPIO_WritePin(GPIOB, GPIO_PIN_14, GPIO_PIN_SET);
  EXPECT_FALSE(board_.panel().held_in_reset());

  const uint8_t init[] = {0xAE, 0x20, 0x10, 0xB0, 0xC8, 0x00, 0x10, 0x40, 0x81, 0xFF, 0xA1, 0xA6, 0xA8, 0x3F,
                          0xA4, 0xD3, 0x00, 0xD5, 0xF0, 0xD9, 0x22, 0xDA, 0x12, 0xDB, 0x20, 0x8D, 0x14, 0xAF};
  // The length is fixed because commands and their parameters share one stream: a byte lost in an
  // edit would make the panel read those after it differently.
  static_assert(sizeof init == 28);
  for (const uint8_t byte : init) ASSERT_EQ(send(byte, false), HAL_OK);

  // The panel works its state out from the bytes received, so these checks cover the wire as well
  // as the commands. Page and column must stand at 0 before the next commands move them.
  const auto& state = board_.panel().state();
  EXPECT_TRUE(state.display_on);
  EXPECT_TRUE(state.charge_pump);
  EXPECT_EQ(state.contrast, 0xFF);
  EXPECT_TRUE(state.segment_remap);
  EXPECT_TRUE(state.com_scan_remapped);
  EXPECT_FALSE(state.inverse);
  EXPECT_EQ(state.page, 0);
  EXPECT_EQ(state.column, 0);

  // Page 2, column 4: a vertical bar of 8 pixels, rows 16..23.
  for (const uint8_t byte : {0xB2, 0x04, 0x10}) ASSERT_EQ(send(byte, false), HAL_OK);
  ASSERT_EQ(send(0xFF, true), HAL_OK);
  const sim::GlassFrame frame = sim::capture(board_.panel());
  // The whole panel is checked, so a stray lit pixel fails as surely as a missing one. Levels are
  // stored row by row: the top of the bar, x 4 and y 16, is at 16 * 128 + 4 = 2052.
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      EXPECT_EQ(frame.level[static_cast<size_t>(y * 128 + x)] != 0, x == 4 && y >= 16 && y < 24) << x << "," << y;
    }
  }
  const std::string text = sim::render_text(frame);
  EXPECT_NE(text.find("\u2588"), std::string::npos);
}

}  // namespace
