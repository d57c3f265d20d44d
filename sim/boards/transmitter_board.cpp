#include "sim/boards/transmitter_board.hpp"

#include "sim/core/enum_names.hpp"

namespace sim {
namespace {

// ADC1 registers the bench view decodes (RM0008 §11.12).
constexpr std::uint32_t kAdcCr2 = chips::stm32f1::Adc::kBase + chips::stm32f1::Adc::kCr2;
constexpr std::uint32_t kAdcSmpr1 = chips::stm32f1::Adc::kBase + chips::stm32f1::Adc::kSmpr1;
constexpr std::uint32_t kAdcSqr1 = chips::stm32f1::Adc::kBase + chips::stm32f1::Adc::kSqr1;

}  // namespace

const char* to_string(PinMode mode) {
  static constexpr auto kNames =
      enum_names<PinMode::kAltOpenDrain>("input floating", "input with pull", "analog", "output push-pull",
                                         "output open-drain", "alternate push-pull", "alternate open-drain");
  return kNames(mode);
}

TransmitterBoard::TransmitterBoard() : ChipBoard(kHseHz), wiring_(chip_, joystick_, panel_, wires()) {
  power_on_direct();
}

TransmitterBoard::~TransmitterBoard() { power_off(); }

void TransmitterBoard::reset_devices() { wiring_.power_on(); }

// CNF and MODE of the pin (RM0008 §9.2.1, Table 20): MODE 00 is an input
// (CNF 00 analog, 01 floating, 10 with a pull whose direction ODR gives),
// otherwise an output at the speed MODE gives, general-purpose or alternate
// (CNF bit 1), push-pull or open-drain (CNF bit 0).
PinConfig TransmitterBoard::pin(int port, int pin_number) const {
  const std::uint8_t bits = chip_.pin_config(port, pin_number);
  const std::uint8_t mode = bits & 3u;
  const std::uint8_t cnf = bits >> 2;
  PinConfig config;
  if (mode == 0) {
    if (cnf == 0) config.mode = PinMode::kAnalog;
    if (cnf == 1) config.mode = PinMode::kInputFloating;
    if (cnf >= 2) {
      config.mode = PinMode::kInputPull;
      config.pull = gpio_latch(port, pin_number) ? PinPull::kUp : PinPull::kDown;
    }
    return config;
  }
  const bool alternate = (cnf & 2u) != 0;
  const bool open_drain = (cnf & 1u) != 0;
  config.mode = alternate ? (open_drain ? PinMode::kAltOpenDrain : PinMode::kAltPushPull)
                          : (open_drain ? PinMode::kOutputOpenDrain : PinMode::kOutputPushPull);
  config.speed = mode == 1 ? PinSpeed::kMedium10MHz : mode == 2 ? PinSpeed::kLow2MHz : PinSpeed::kHigh50MHz;
  return config;
}

TransmitterBoard::AdcSetup TransmitterBoard::adc_setup() {
  AdcSetup setup;
  setup.ranks = static_cast<std::uint8_t>(((peek(kAdcSqr1) >> chips::stm32f1::Adc::kSqr1LengthShift) & 0xFu) + 1);
  for (int rank = 0; rank < 16; ++rank) {
    // SQR3 holds ranks 1..6, SQR2 7..12, SQR1 13..16, five bits each.
    const std::uint32_t sqr = peek(kAdcSqr1 + 8 - 4 * static_cast<std::uint32_t>(rank / 6));
    setup.sequence[static_cast<std::size_t>(rank)] = static_cast<std::uint8_t>((sqr >> (5 * (rank % 6))) & 0x1Fu);
  }
  for (int channel = 0; channel < 18; ++channel) {
    // SMPR2 holds channels 0..9, SMPR1 10..17, three bits each.
    const std::uint32_t smpr = peek(channel < 10 ? kAdcSmpr1 + 4 : kAdcSmpr1);
    setup.sample_time[static_cast<std::size_t>(channel)] =
        static_cast<std::uint8_t>((smpr >> (3 * (channel % 10))) & 7u);
  }
  return setup;
}

bool TransmitterBoard::adc_powered() { return (peek(kAdcCr2) & chips::stm32f1::Adc::kCr2Adon) != 0; }

void TransmitterBoard::spi_record_failure(std::uint8_t value, std::uint8_t status) {
  wiring_.record_failed_byte(value, status);
}

void TransmitterBoard::wait_ticks(std::uint32_t ticks) {
  // The tick counts in the SysTick handler, which runs as time passes.
  const std::uint64_t end = systick_count() + ticks + 1;
  while (systick_count() < end) {
    const auto tick = next_tick_at();
    if (!tick) return;  // no tick runs: the wait would never end
    spend_time(*tick > now() ? *tick - now() : 1);
  }
}

}  // namespace sim
