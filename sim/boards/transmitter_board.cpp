#include "sim/boards/transmitter_board.hpp"

#include <algorithm>
#include <cstdio>

#include "sim/core/register_file.hpp"
#include "stm32f103xb.h"

namespace sim {
namespace {

constexpr std::uint32_t kRccCr = RCC_BASE + 0x00;
constexpr std::uint32_t kRccCfgr = RCC_BASE + 0x04;
constexpr std::uint32_t kRccAhbenr = RCC_BASE + 0x14;
constexpr std::uint32_t kRccApb2enr = RCC_BASE + 0x18;
constexpr std::uint32_t kRccApb1enr = RCC_BASE + 0x1C;
constexpr std::uint32_t kFlashAcr = FLASH_R_BASE + 0x00;
constexpr std::uint32_t kScbCpuid = 0xE000ED00u;
constexpr std::uint32_t kScbAircr = 0xE000ED0Cu;

// Panel wiring on port B.
constexpr int kDcPin = 12;
constexpr int kResetPin = 14;

// AHB prescaler field -> right shift of SYSCLK; APB prescaler field -> shift of HCLK.
constexpr std::array<std::uint8_t, 16> kAhbShift{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
constexpr std::array<std::uint8_t, 8> kApbShift{0, 0, 0, 0, 1, 2, 3, 4};

// Sampling time of each SMP field value, in half ADC clocks (1.5 .. 239.5 cycles).
constexpr std::array<std::uint32_t, 8> kSampleHalfCycles{3, 15, 27, 57, 83, 111, 143, 479};
constexpr std::uint32_t kConversionHalfCycles = 25;  // 12.5 cycles of successive approximation

std::uint32_t reg(std::uint32_t address) { return RegisterFile::read(address); }
void set_reg(std::uint32_t address, std::uint32_t value) { RegisterFile::write(address, value); }

int axis_of_channel(std::uint8_t channel) {
  if (channel == 9) return 0;  // PB1
  if (channel == 8) return 1;  // PB0
  return -1;
}

}  // namespace

const char* to_string(PinMode mode) {
  switch (mode) {
    case PinMode::kInputFloating:
      return "input floating";
    case PinMode::kInputPull:
      return "input with pull";
    case PinMode::kAnalog:
      return "analog";
    case PinMode::kOutputPushPull:
      return "output push-pull";
    case PinMode::kOutputOpenDrain:
      return "output open-drain";
    case PinMode::kAltPushPull:
      return "alternate push-pull";
    case PinMode::kAltOpenDrain:
      return "alternate open-drain";
  }
  return "?";
}

TransmitterBoard::TransmitterBoard() : cfgr_(static_cast<const std::uint32_t*>(RegisterFile::at(kRccCfgr))) {
  power_on_direct();
}

TransmitterBoard::~TransmitterBoard() { power_off(); }

TransmitterBoard& TransmitterBoard::active() { return static_cast<TransmitterBoard&>(Machine::active()); }

void TransmitterBoard::reset_board() {
  // Reset values of the registers the firmware reads.
  set_reg(kRccCr, RCC_CR_HSION | RCC_CR_HSIRDY | (16u << RCC_CR_HSITRIM_Pos));
  set_reg(kRccCfgr, 0);
  set_reg(kRccAhbenr, RCC_AHBENR_SRAMEN | RCC_AHBENR_FLITFEN);
  set_reg(kFlashAcr, FLASH_ACR_PRFTBE | FLASH_ACR_PRFTBS);  // prefetch on after reset
  set_reg(kScbCpuid, 0x411FC231u);                          // Cortex-M3 r1p1
  set_reg(kScbAircr, 0xFA050000u);
  hse_was_on_ = false;
  pll_was_on_ = false;
  last_hclk_ = kHsiHz;

  for (auto& port : pins_) port.fill(PinConfig{});
  odr_.fill(0);

  adc_setup_ = AdcSetup{};
  adc_on_ = false;
  adc_rank_ = 0;
  adc_busy_ = false;
  adc_stalled_ = false;
  adc_dr_ = 0;
  adc_count_.fill(0);

  spi_br_ = 0;
  spi_transfers_ = 0;
  usart_baud = 0;
  usart_irq_services = 0;

  panel_.power_on();
  panel_.set_reset_line(false);
}

// ------------------------------------------------------------ clock tree --

void TransmitterBoard::rcc_update() {
  std::uint32_t cr = reg(kRccCr);
  std::uint32_t cfgr = reg(kRccCfgr);

  cr = (cr & RCC_CR_HSION) ? (cr | RCC_CR_HSIRDY) : (cr & ~RCC_CR_HSIRDY);

  const bool hse_on = (cr & RCC_CR_HSEON) != 0;
  if (hse_on && !hse_was_on_) hse_on_since_ = now();
  hse_was_on_ = hse_on;
  const bool hse_ready = hse_on && !faults().crystal_missing && now() >= hse_on_since_ + kHseStartup;
  cr = hse_ready ? (cr | RCC_CR_HSERDY) : (cr & ~RCC_CR_HSERDY);

  const bool pll_on = (cr & RCC_CR_PLLON) != 0;
  if (pll_on && !pll_was_on_) pll_on_since_ = now();
  pll_was_on_ = pll_on;
  const bool pll_source_ready = (cfgr & RCC_CFGR_PLLSRC) ? hse_ready : (cr & RCC_CR_HSIRDY) != 0;
  // The PLL locks once its input runs; a missing crystal leaves it unlocked.
  const bool pll_ready = pll_on && pll_source_ready && now() >= pll_on_since_ + kPllLock;
  cr = pll_ready ? (cr | RCC_CR_PLLRDY) : (cr & ~RCC_CR_PLLRDY);
  set_reg(kRccCr, cr);

  // The switch takes effect once the requested source is ready.
  const std::uint32_t sw = cfgr & RCC_CFGR_SW_Msk;
  const bool source_ready = (sw == 0 && (cr & RCC_CR_HSIRDY)) || (sw == 1 && hse_ready) || (sw == 2 && pll_ready);
  if (source_ready) cfgr = (cfgr & ~RCC_CFGR_SWS_Msk) | (sw << RCC_CFGR_SWS_Pos);
  set_reg(kRccCfgr, cfgr);

  const Clocks now_clocks = clocks();
  if (now_clocks.hclk != last_hclk_) {
    last_hclk_ = now_clocks.hclk;
    // Flash needs 2 wait states above 48 MHz and 1 above 24 MHz.
    const std::uint32_t latency = reg(kFlashAcr) & FLASH_ACR_LATENCY_Msk;
    const std::uint32_t needed = now_clocks.sysclk > 48'000'000 ? 2 : now_clocks.sysclk > 24'000'000 ? 1 : 0;
    if (latency < needed)
      note("flash latency " + std::to_string(latency) + " too low for " + std::to_string(now_clocks.sysclk) + " Hz");
    core_clock_changed();
  }
}

std::uint32_t TransmitterBoard::sysclk_hz() const {
  const std::uint32_t cfgr = reg(kRccCfgr);
  switch ((cfgr & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos) {
    case 1:
      return kHseHz;
    case 2: {
      const std::uint32_t mul_field = (cfgr & RCC_CFGR_PLLMULL_Msk) >> RCC_CFGR_PLLMULL_Pos;
      const std::uint32_t mul = mul_field >= 14 ? 16 : mul_field + 2;
      std::uint32_t input = kHsiHz / 2;
      if (cfgr & RCC_CFGR_PLLSRC) input = (cfgr & RCC_CFGR_PLLXTPRE) ? kHseHz / 2 : kHseHz;
      return input * mul;
    }
    default:
      return kHsiHz;
  }
}

TransmitterBoard::Clocks TransmitterBoard::work_out_clocks() const {
  const std::uint32_t cfgr = reg(kRccCfgr);
  Clocks c;
  c.sysclk = sysclk_hz();
  c.hclk = c.sysclk >> kAhbShift[(cfgr & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos];
  c.pclk1 = c.hclk >> kApbShift[(cfgr & RCC_CFGR_PPRE1_Msk) >> RCC_CFGR_PPRE1_Pos];
  c.pclk2 = c.hclk >> kApbShift[(cfgr & RCC_CFGR_PPRE2_Msk) >> RCC_CFGR_PPRE2_Pos];
  c.adcclk = c.pclk2 / (2 * (((cfgr & RCC_CFGR_ADCPRE_Msk) >> RCC_CFGR_ADCPRE_Pos) + 1));
  clocks_ = c;
  clocks_cfgr_ = cfgr;
  clocks_known_ = true;
  return c;
}

std::uint32_t TransmitterBoard::core_hz() const { return clocks().hclk; }

bool TransmitterBoard::apb2_clock_on(std::uint32_t enable_bit) const { return (reg(kRccApb2enr) & enable_bit) != 0; }
bool TransmitterBoard::apb1_clock_on(std::uint32_t enable_bit) const { return (reg(kRccApb1enr) & enable_bit) != 0; }

// ------------------------------------------------------------------ GPIO --

void TransmitterBoard::gpio_configure(int port, int pin_number, const PinConfig& config) {
  if (port < 0 || port >= kPorts || pin_number < 0 || pin_number > 15) return;
  if (!apb2_clock_on(RCC_APB2ENR_IOPAEN << port)) {
    note(std::string("configuration of P") + static_cast<char>('A' + port) + std::to_string(pin_number) +
         " ignored: port clock off");
    return;
  }
  pins_[static_cast<std::size_t>(port)][static_cast<std::size_t>(pin_number)] = config;
  if (port == kPortB) panel_.set_reset_line(line_level(kPortB, kResetPin));
}

void TransmitterBoard::gpio_write(int port, std::uint16_t pin_mask, bool high) {
  if (port < 0 || port >= kPorts) return;
  if (!apb2_clock_on(RCC_APB2ENR_IOPAEN << port)) {
    note(std::string("write to port ") + static_cast<char>('A' + port) + " ignored: port clock off");
    return;
  }
  auto& odr = odr_[static_cast<std::size_t>(port)];
  odr = high ? static_cast<std::uint16_t>(odr | pin_mask) : static_cast<std::uint16_t>(odr & ~pin_mask);
  WireEvent event;
  event.at = now();
  event.kind = WireEvent::Kind::kPinWrite;
  event.port = static_cast<std::uint8_t>(port);
  event.pins = pin_mask;
  event.level = high ? 1 : 0;
  wires().push(event);
  if (port == kPortB && (pin_mask & (1u << kResetPin))) panel_.set_reset_line(line_level(kPortB, kResetPin));
}

bool TransmitterBoard::gpio_latch(int port, int pin_number) const {
  return (odr_[static_cast<std::size_t>(port)] >> pin_number) & 1u;
}

const PinConfig& TransmitterBoard::pin(int port, int pin_number) const {
  return pins_[static_cast<std::size_t>(port)][static_cast<std::size_t>(pin_number)];
}

bool TransmitterBoard::line_level(int port, int pin_number) const {
  const PinMode mode = pin(port, pin_number).mode;
  const bool drives = mode == PinMode::kOutputPushPull || mode == PinMode::kOutputOpenDrain;
  if (!drives) return false;
  // An open-drain output only pulls low; released, the pull-down holds it low too.
  return mode == PinMode::kOutputPushPull && gpio_latch(port, pin_number);
}

// ------------------------------------------------------------------ ADC1 --

void TransmitterBoard::adc_power(bool on) {
  if (on && !adc_on_) adc_ready_at_ = now() + kAdcStabilisation;
  if (!on) {
    adc_busy_ = false;  // powering down abandons a conversion in progress
    adc_rank_ = 0;
  }
  adc_on_ = on;
}

void TransmitterBoard::adc_software_start() {
  if (!adc_on_) return;
  const std::uint32_t adc_hz = clocks().adcclk;
  const bool clocked = apb2_clock_on(RCC_APB2ENR_ADC1EN) && adc_hz != 0;
  if (!clocked) note("ADC1 start ignored: ADC clock off");

  const int ranks = adc_setup_.ranks == 0 ? 1 : adc_setup_.ranks;
  const int per_start = adc_setup_.discontinuous ? std::max<int>(1, adc_setup_.per_trigger) : ranks;
  SimTime t = std::max(now(), adc_ready_at_);
  bool stalled = !clocked;
  for (int i = 0; i < per_start; ++i) {
    const std::uint8_t channel = adc_setup_.sequence[static_cast<std::size_t>(adc_rank_)] % 18;
    const std::uint64_t index = adc_count_[channel]++;
    for (const auto& stall : faults().adc_stalls) {
      if (stall.channel == channel && stall.conversions.matches(index)) stalled = true;
    }
    const std::uint32_t sample_half_cycles = kSampleHalfCycles[adc_setup_.sample_time[channel] & 7u];
    if (clocked) {
      adc_sample_end_ = t + cycles_to_time(sample_half_cycles, 2ull * adc_hz);
      t += cycles_to_time(sample_half_cycles + kConversionHalfCycles, 2ull * adc_hz);
    }
    adc_channel_ = channel;  // a sequence of several ranks leaves the last one in DR
    adc_rank_ = (adc_rank_ + 1) % ranks;
  }
  adc_busy_ = true;
  adc_stalled_ = stalled;
  adc_done_at_ = t;
}

bool TransmitterBoard::adc_end_of_conversion() {
  if (adc_busy_ && !adc_stalled_ && now() >= adc_done_at_) {
    adc_busy_ = false;
    // The input is held at the end of the sampling phase.
    const int axis = axis_of_channel(adc_channel_);
    const std::uint32_t raw = axis >= 0 ? joystick_.raw(axis, adc_sample_end_) : 0;
    adc_dr_ = adc_setup_.left_aligned ? (raw << 4) : raw;
    return true;
  }
  return false;
}

// ------------------------------------------------------------------ SPI2 --

bool TransmitterBoard::spi_clocked() const { return apb1_clock_on(RCC_APB1ENR_SPI2EN); }

std::uint32_t TransmitterBoard::spi_sck_hz() const {
  return clocks().pclk1 >> (((spi_br_ >> SPI_CR1_BR_Pos) & 7u) + 1u);
}

SimTime TransmitterBoard::spi_byte_time() const {
  const std::uint32_t hz = spi_sck_hz();
  if (hz != spi_byte_hz_) {
    spi_byte_hz_ = hz;
    spi_byte_time_ = hz == 0 ? 0 : cycles_to_time(8, hz);
  }
  return spi_byte_time_;
}

void TransmitterBoard::spi_shift_out(std::uint8_t value) {
  WireEvent event;
  event.at = now();
  event.kind = WireEvent::Kind::kSpiByte;
  event.value = value;
  event.dc = line_level(kPortB, kDcPin) ? 1 : 0;
  event.reset = line_level(kPortB, kResetPin) ? 1 : 0;
  event.sck_hz = spi_sck_hz();
  wires().push(event);
  panel_.receive(value, event.dc != 0);
}

void TransmitterBoard::spi_record_failure(std::uint8_t value, std::uint8_t status) {
  WireEvent event;
  event.at = now();
  event.kind = WireEvent::Kind::kSpiByte;
  event.value = value;
  event.dc = line_level(kPortB, kDcPin) ? 1 : 0;
  event.reset = line_level(kPortB, kResetPin) ? 1 : 0;
  event.status = status;
  event.sck_hz = spi_sck_hz();
  wires().push(event);
}

}  // namespace sim
