#include "emu/transmitter_chip.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

namespace emu {
namespace {

constexpr std::uint32_t kFlashBase = 0x0800'0000;
constexpr std::uint32_t kSramBase = 0x2000'0000;

// APB2ENR and APB1ENR bits of the peripherals modelled here.
constexpr std::uint32_t kApb2Afio = 1u << 0;
constexpr std::uint32_t kApb2IopA = 1u << 2;
constexpr std::uint32_t kApb2Adc1 = 1u << 9;
constexpr std::uint32_t kApb2Usart1 = 1u << 14;
constexpr std::uint32_t kApb1Spi2 = 1u << 14;
constexpr std::uint32_t kApb1Pwr = 1u << 28;

constexpr int kPortB = 1;
constexpr int kDcPin = 12;     // PB12: panel D/C, also SPI2_NSS
constexpr int kResetPin = 14;  // PB14: panel RES

// Right shift of SYSCLK per HPRE value and of HCLK per PPREx value.
constexpr std::array<std::uint8_t, 16> kAhbShift{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
constexpr std::array<std::uint8_t, 8> kApbShift{0, 0, 0, 0, 1, 2, 3, 4};
// Sampling time per SMPx value in half ADC clocks: 1.5, 7.5, 13.5, 28.5, 41.5, 55.5, 71.5, 239.5 cycles.
constexpr std::array<std::uint32_t, 8> kSampleHalfCycles{3, 15, 27, 57, 83, 111, 143, 479};
constexpr std::uint32_t kConversionHalfCycles = 25;  // 12.5 cycles of successive approximation
constexpr std::uint32_t kCalibrationCycles = 83;

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

// All register models of the part, with the board's wiring between them.
struct TransmitterChip::Models {
  explicit Models(TransmitterChip& chip);

  TransmitterChip& chip;
  CortexM& core() { return *chip.core_; }
  SimTime now() { return chip.core_->now(); }
  std::set<std::string> noted;
  void note_once(const std::string& what) {
    if (noted.insert(what).second) core().note(what);
  }

  // ---------------------------------------------------------------- RCC --
  struct Rcc : Peripheral {
    explicit Rcc(Models& models) : m(models) {}
    Models& m;
    std::uint32_t CR = 0, CFGR = 0, CIR = 0, APB2RSTR = 0, APB1RSTR = 0, AHBENR = 0, APB2ENR = 0, APB1ENR = 0, BDCR = 0,
                  CSR = 0;
    SimTime hse_on_since = 0, pll_on_since = 0;
    std::uint32_t last_hclk = kHsiHz;

    const char* name() const override { return "RCC"; }
    std::uint32_t base() const override { return 0x4002'1000; }
    std::uint32_t size() const override { return 0x400; }

    void reset() {
      CR = 0x0000'0083;  // HSION, HSIRDY, HSITRIM = 16
      CFGR = CIR = APB2RSTR = APB1RSTR = APB2ENR = APB1ENR = BDCR = 0;
      AHBENR = 0x14;      // SRAM and FLITF clocks on
      CSR = 0x0C00'0000;  // PORRSTF, PINRSTF
      last_hclk = kHsiHz;
    }

    bool hse_ready() const {
      return (CR & (1u << 16)) != 0 && !m.chip.faults_.crystal_missing && m.now() >= hse_on_since + kHseStartup;
    }
    // Ready bits and the clock switch follow the oscillators.
    void update() {
      CR = (CR & 1u) != 0 ? (CR | 2u) : (CR & ~2u);
      CR = hse_ready() ? (CR | (1u << 17)) : (CR & ~(1u << 17));
      const bool pll_on = (CR & (1u << 24)) != 0;
      const bool pll_input = (CFGR & (1u << 16)) != 0 ? hse_ready() : (CR & 2u) != 0;
      const bool pll_ready = pll_on && pll_input && m.now() >= pll_on_since + kPllLock;
      CR = pll_ready ? (CR | (1u << 25)) : (CR & ~(1u << 25));
      const std::uint32_t sw = CFGR & 3u;
      const bool source_ready = (sw == 0 && (CR & 2u) != 0) || (sw == 1 && hse_ready()) || (sw == 2 && pll_ready);
      if (source_ready) CFGR = (CFGR & ~0xCu) | (sw << 2);
      const Clocks c = m.chip.clocks();
      if (c.hclk != last_hclk) {
        last_hclk = c.hclk;
        const std::uint32_t latency = m.flash.ACR & 7u;
        const std::uint32_t needed = c.sysclk > 48'000'000 ? 2 : c.sysclk > 24'000'000 ? 1 : 0;
        if (latency < needed) {
          m.core().note("flash latency " + std::to_string(latency) + " wait states too few for SYSCLK " +
                        std::to_string(c.sysclk) + " Hz (needs " + std::to_string(needed) + ")");
        }
        m.core().set_core_hz(c.hclk);
      }
    }

    std::optional<std::uint32_t> read(std::uint32_t offset) override {
      update();
      switch (offset) {
        case 0x00:
          return CR;
        case 0x04:
          return CFGR;
        case 0x08:
          return CIR;
        case 0x0C:
          return APB2RSTR;
        case 0x10:
          return APB1RSTR;
        case 0x14:
          return AHBENR;
        case 0x18:
          return APB2ENR;
        case 0x1C:
          return APB1ENR;
        case 0x20:
          return BDCR;
        case 0x24:
          return CSR;
        default:
          return std::nullopt;
      }
    }
    bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override {
      update();
      switch (offset) {
        case 0x00: {
          const std::uint32_t v = merge(CR, value, lanes);
          if ((v & (1u << 16)) != 0 && (CR & (1u << 16)) == 0) hse_on_since = m.now();
          if ((v & (1u << 24)) != 0 && (CR & (1u << 24)) == 0) pll_on_since = m.now();
          if ((v & (1u << 18)) != (CR & (1u << 18)) && (CR & (1u << 16)) != 0)
            m.core().note("RCC_CR.HSEBYP written while HSEON is set");
          CR = (CR & 0x0202'FF02u) | (v & 0x010D'00F9u);  // ready bits and HSICAL are read-only
          break;
        }
        case 0x04: {
          std::uint32_t v = merge(CFGR, value, lanes);
          if ((CR & (1u << 24)) != 0 && ((v ^ CFGR) & 0x003F'0000u) != 0) {
            // PLLSRC, PLLXTPRE and PLLMUL can only be written while the PLL is off.
            m.core().note("RCC_CFGR PLL configuration written while PLLON is set: ignored");
            v = (v & ~0x003F'0000u) | (CFGR & 0x003F'0000u);
          }
          CFGR = (CFGR & 0xCu) | (v & 0x077F'FFF3u);
          break;
        }
        case 0x08:
          CIR = merge(CIR, value, lanes) & 0x0000'1F00u;
          break;
        case 0x0C:
          APB2RSTR = merge(APB2RSTR, value, lanes);
          break;
        case 0x10:
          APB1RSTR = merge(APB1RSTR, value, lanes);
          break;
        case 0x14:
          AHBENR = merge(AHBENR, value, lanes) & 0x0000'0557u;
          break;
        case 0x18:
          APB2ENR = merge(APB2ENR, value, lanes) & 0x0038'FFFDu;
          break;
        case 0x1C:
          APB1ENR = merge(APB1ENR, value, lanes) & 0x3AFE'C9FFu;
          break;
        case 0x20:
          BDCR = merge(BDCR, value, lanes);
          break;
        case 0x24:
          CSR = merge(CSR, value, lanes);
          break;
        default:
          return false;
      }
      update();
      return true;
    }
  } rcc;

  // A register block behind an enable bit: with its clock off it reads 0
  // and ignores writes, as on the chip.
  bool clocked(const char* what, bool on) {
    if (!on) note_once(std::string("access to ") + what + " with its peripheral clock off");
    return on;
  }

  // -------------------------------------------------------------- FLASH --
  struct Flash : Peripheral {
    CortexM* core = nullptr;
    std::uint32_t ACR = 0x30, CR = 0x80, SR = 0;
    // LATENCY in bits 2:0, PRFTBE bit 4; the flash reads 64 bits at a time.
    void apply_timing() const {
      if (core != nullptr) core->set_flash_timing({ACR & 7u, (ACR & 0x10u) != 0, false, 8});
    }
    const char* name() const override { return "FLASH"; }
    std::uint32_t base() const override { return 0x4002'2000; }
    std::uint32_t size() const override { return 0x400; }
    std::optional<std::uint32_t> read(std::uint32_t offset) override {
      switch (offset) {
        case 0x00:
          return ACR;
        case 0x04:
        case 0x08:
        case 0x14:
          return 0;  // KEYR, OPTKEYR, AR
        case 0x0C:
          return SR;
        case 0x10:
          return CR;
        case 0x1C:
          return 0x03FF'FFFCu;  // OBR: option bytes at their erased values
        case 0x20:
          return 0xFFFF'FFFFu;  // WRPR: nothing write-protected
        default:
          return std::nullopt;
      }
    }
    bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override {
      switch (offset) {
        case 0x00: {
          const std::uint32_t v = merge(ACR, value, lanes);
          ACR = (v & 0x1Fu) | ((v & 0x10u) != 0 ? 0x20u : 0u);  // PRFTBS follows PRFTBE
          apply_timing();
          return true;
        }
        case 0x04:
        case 0x08:
        case 0x0C:
        case 0x10:
        case 0x14:
          return true;  // programming is not modelled
        default:
          return false;
      }
    }
  } flash;

  // --------------------------------------------------------------- GPIO --
  struct Gpio : Peripheral {
    Gpio(Models& models, int index) : m(models), port(index) {
      label = std::string("GPIO") + static_cast<char>('A' + port);
    }
    Models& m;
    int port;
    std::string label;
    std::uint32_t CRL = 0x4444'4444u, CRH = 0x4444'4444u, ODR = 0, LCKR = 0;

    const char* name() const override { return label.c_str(); }
    std::uint32_t base() const override { return 0x4001'0800u + 0x400u * static_cast<std::uint32_t>(port); }
    std::uint32_t size() const override { return 0x400; }
    bool on() { return m.clocked(label.c_str(), (m.rcc.APB2ENR & (kApb2IopA << port)) != 0); }

    std::uint8_t config(int pin) const {
      const std::uint32_t cr = pin < 8 ? CRL : CRH;
      return static_cast<std::uint8_t>((cr >> (4 * (pin % 8))) & 0xFu);
    }
    bool drives_high(int pin) const {
      const std::uint8_t c = config(pin);
      return (c & 3u) != 0 && (c >> 2) == 0 && ((ODR >> pin) & 1u) != 0;  // general-purpose push-pull output
    }
    std::uint32_t idr() const {
      std::uint32_t levels = 0;
      for (int pin = 0; pin < 16; ++pin) {
        const std::uint8_t c = config(pin);
        const bool output = (c & 3u) != 0;
        const bool high = output ? ((ODR >> pin) & 1u) != 0 : (c == 0x8u && ((ODR >> pin) & 1u) != 0);  // pull-up input
        if (high) levels |= 1u << pin;
      }
      return levels;
    }
    void set_odr(std::uint32_t value, std::uint16_t written, bool level) {
      m.pins_about_to_change(port);
      ODR = value & 0xFFFFu;
      sim::WireEvent event;
      event.at = m.now();
      event.kind = sim::WireEvent::Kind::kPinWrite;
      event.port = static_cast<std::uint8_t>(port);
      event.pins = written;
      event.level = level ? 1 : 0;
      m.chip.wires_.push(event);
      m.pins_changed(port);
    }

    std::optional<std::uint32_t> read(std::uint32_t offset) override {
      if (offset > 0x18) return std::nullopt;
      if (!on()) return 0;
      switch (offset) {
        case 0x00:
          return CRL;
        case 0x04:
          return CRH;
        case 0x08:
          return idr();
        case 0x0C:
          return ODR;
        case 0x10:
        case 0x14:
          return 0;  // BSRR, BRR are write-only
        default:
          return LCKR;
      }
    }
    bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override {
      if (offset > 0x18) return false;
      if (!on()) return true;
      switch (offset) {
        case 0x00:
        case 0x04: {
          std::uint32_t& cr = offset == 0 ? CRL : CRH;
          m.pins_about_to_change(port);
          cr = merge(cr, value, lanes);
          m.pins_changed(port);
          break;
        }
        case 0x0C: {
          const std::uint32_t v = merge(ODR, value, lanes) & 0xFFFFu;
          const auto rising = static_cast<std::uint16_t>(v & ~ODR), falling = static_cast<std::uint16_t>(~v & ODR);
          if (falling != 0) set_odr(ODR & ~std::uint32_t{falling}, falling, false);
          if (rising != 0) set_odr(ODR | rising, rising, true);
          break;
        }
        case 0x10: {  // BSRR: the set half wins over the reset half
          const std::uint32_t v = value & lanes;
          const auto set = static_cast<std::uint16_t>(v & 0xFFFFu);
          const auto reset = static_cast<std::uint16_t>((v >> 16) & ~set);
          if (reset != 0) set_odr(ODR & ~std::uint32_t{reset}, reset, false);
          if (set != 0) set_odr(ODR | set, set, true);
          break;
        }
        case 0x14: {
          const auto reset = static_cast<std::uint16_t>(value & lanes & 0xFFFFu);
          if (reset != 0) set_odr(ODR & ~std::uint32_t{reset}, reset, false);
          break;
        }
        case 0x18:
          LCKR = merge(LCKR, value, lanes) & 0x1FFFFu;
          break;
        default:
          break;
      }
      return true;
    }
  };
  std::array<std::unique_ptr<Gpio>, kPorts> gpio;

  // --------------------------------------------------------------- AFIO --
  struct Afio : Peripheral {
    explicit Afio(Models& models) : m(models) {}
    Models& m;
    std::uint32_t EVCR = 0, MAPR = 0, MAPR2 = 0, swj_cfg = 0;
    std::array<std::uint32_t, 4> EXTICR{};
    const char* name() const override { return "AFIO"; }
    std::uint32_t base() const override { return 0x4001'0000; }
    std::uint32_t size() const override { return 0x400; }
    std::optional<std::uint32_t> read(std::uint32_t offset) override {
      if (offset > 0x1C || (offset > 0x14 && offset < 0x1C)) return std::nullopt;
      if (!m.clocked("AFIO", (m.rcc.APB2ENR & kApb2Afio) != 0)) return 0;
      if (offset == 0x00) return EVCR;
      if (offset == 0x04) return MAPR;  // SWJ_CFG is write-only and reads 0
      if (offset == 0x1C) return MAPR2;
      return EXTICR[(offset - 0x08) / 4];
    }
    bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override {
      if (offset > 0x1C || (offset > 0x14 && offset < 0x1C)) return false;
      if (!m.clocked("AFIO", (m.rcc.APB2ENR & kApb2Afio) != 0)) return true;
      if (offset == 0x00)
        EVCR = merge(EVCR, value, lanes) & 0xFFu;
      else if (offset == 0x04) {
        const std::uint32_t v = merge(MAPR, value, lanes);
        if ((lanes & 0x0700'0000u) != 0) swj_cfg = (v >> 24) & 7u;
        MAPR = v & 0x001F'FFFFu;
      } else if (offset == 0x1C)
        MAPR2 = merge(MAPR2, value, lanes);
      else
        EXTICR[(offset - 0x08) / 4] = merge(EXTICR[(offset - 0x08) / 4], value, lanes) & 0xFFFFu;
      return true;
    }
  } afio;

  // --------------------------------------------------------------- ADC1 --
  struct Adc : Peripheral {
    explicit Adc(Models& models) : m(models) {}
    Models& m;
    std::uint32_t SR = 0, CR1 = 0, CR2 = 0, SMPR1 = 0, SMPR2 = 0, HTR = 0xFFF, LTR = 0, SQR1 = 0, SQR2 = 0, SQR3 = 0,
                  JSQR = 0, DR = 0;
    std::array<std::uint32_t, 4> JOFR{}, JDR{};
    SimTime ready_at = 0, done_at = 0, sample_end = 0, calibration_done_at = 0;
    bool busy = false, stalled = false;
    int rank = 0;
    std::uint8_t channel = 0;
    std::array<std::uint64_t, 18> count{};
    std::vector<SimTime> pass_starts;  // starts of channel 9 conversions

    const char* name() const override { return "ADC1"; }
    std::uint32_t base() const override { return 0x4001'2400; }
    std::uint32_t size() const override { return 0x400; }
    bool on() { return m.clocked("ADC1", (m.rcc.APB2ENR & kApb2Adc1) != 0); }
    void reset() {
      SR = CR1 = CR2 = SMPR1 = SMPR2 = LTR = SQR1 = SQR2 = SQR3 = JSQR = DR = 0;
      HTR = 0xFFF;
      JOFR.fill(0);
      JDR.fill(0);
      busy = stalled = false;
      rank = 0;
      count.fill(0);
      pass_starts.clear();
    }

    std::uint8_t sequence(int r) const {
      const std::uint32_t reg = r < 6 ? SQR3 : r < 12 ? SQR2 : SQR1;
      return static_cast<std::uint8_t>((reg >> (5 * (r % 6))) & 0x1Fu);
    }
    std::uint32_t sample_field(int ch) const {
      return ch < 10 ? (SMPR2 >> (3 * ch)) & 7u : (SMPR1 >> (3 * (ch - 10))) & 7u;
    }
    void update() {
      const SimTime t = m.now();
      if ((CR2 & (1u << 2)) != 0 && t >= calibration_done_at) CR2 &= ~(1u << 2);  // CAL
      if ((CR2 & (1u << 3)) != 0 && t >= calibration_done_at) CR2 &= ~(1u << 3);  // RSTCAL
      if (busy && !stalled && t >= done_at) {
        busy = false;
        // The input is held at the end of the sampling phase.
        const int axis = channel == 9 ? 0 : channel == 8 ? 1 : -1;
        const std::uint32_t raw = axis >= 0 ? m.chip.joystick_.raw(axis, sample_end) : 0;
        DR = (CR2 & (1u << 11)) != 0 ? (raw << 4) : raw;
        SR |= 1u << 1;  // EOC
      }
    }
    void start() {
      const std::uint32_t adc_hz = m.chip.clocks().adcclk;
      const bool scan = (CR1 & (1u << 8)) != 0;
      const int ranks = scan ? static_cast<int>((SQR1 >> 20) & 0xFu) + 1 : 1;
      const bool discontinuous = (CR1 & (1u << 11)) != 0;
      const int per_start = discontinuous ? static_cast<int>((CR1 >> 13) & 7u) + 1 : ranks;
      if ((CR2 & (1u << 1)) != 0) m.note_once("ADC1 continuous mode (CONT) is not modelled: one group per start");
      if (busy && !stalled) m.core().note("ADC1 started while a conversion is in progress: restarted");
      SimTime t = std::max(m.now(), ready_at);
      stalled = false;
      for (int i = 0; i < per_start; ++i) {
        if (rank >= ranks) rank = 0;
        channel = sequence(rank);
        const int pin_port = channel <= 7 ? 0 : channel <= 9 ? 1 : 2;  // PA0-7, PB0-1, PC0-5
        const int pin = channel <= 7 ? channel : channel <= 9 ? channel - 8 : channel - 10;
        if (channel < 16 && m.gpio[static_cast<std::size_t>(pin_port)]->config(pin) != 0) {
          m.note_once("ADC1 channel " + std::to_string(channel) + " converted while its pin is not an analog input");
        }
        const std::uint64_t index = count[channel % 18]++;
        for (const auto& stall : m.chip.faults_.adc_stalls) {
          if (stall.channel == channel && stall.conversions.matches(index)) stalled = true;
        }
        const std::uint32_t half_cycles = kSampleHalfCycles[sample_field(channel)];
        sample_end = t + sim::cycles_to_time(half_cycles, 2ull * adc_hz);
        t += sim::cycles_to_time(half_cycles + kConversionHalfCycles, 2ull * adc_hz);
        rank = (rank + 1) % ranks;
        if (channel == 9) {
          pass_starts.push_back(m.now());
          m.core().checkpoint();  // the transmitter's passes start here
        }
      }
      SR |= 1u << 4;  // STRT
      busy = true;
      done_at = t;
    }

    std::optional<std::uint32_t> read(std::uint32_t offset) override {
      if (offset > 0x4C) return std::nullopt;
      if (!on()) return 0;
      update();
      switch (offset) {
        case 0x00:
          return SR;
        case 0x04:
          return CR1;
        case 0x08:
          return CR2;
        case 0x0C:
          return SMPR1;
        case 0x10:
          return SMPR2;
        case 0x14:
        case 0x18:
        case 0x1C:
        case 0x20:
          return JOFR[(offset - 0x14) / 4];
        case 0x24:
          return HTR;
        case 0x28:
          return LTR;
        case 0x2C:
          return SQR1;
        case 0x30:
          return SQR2;
        case 0x34:
          return SQR3;
        case 0x38:
          return JSQR;
        case 0x4C: {
          const std::uint32_t value = DR;
          SR &= ~(1u << 1);  // reading DR clears EOC
          return value;
        }
        default:
          return JDR[(offset - 0x3C) / 4];
      }
    }
    bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override {
      if (offset > 0x4C) return false;
      if (!on()) return true;
      update();
      switch (offset) {
        case 0x00:
          SR &= (value | ~lanes) | ~0x1Fu;
          break;  // flags clear by writing 0
        case 0x04:
          CR1 = merge(CR1, value, lanes) & 0x00CF'FFFFu;
          break;
        case 0x08:
          write_cr2(merge(CR2, value, lanes));
          break;
        case 0x0C:
          SMPR1 = merge(SMPR1, value, lanes) & 0x00FF'FFFFu;
          break;
        case 0x10:
          SMPR2 = merge(SMPR2, value, lanes) & 0x3FFF'FFFFu;
          break;
        case 0x14:
        case 0x18:
        case 0x1C:
        case 0x20:
          JOFR[(offset - 0x14) / 4] = merge(0, value, lanes) & 0xFFFu;
          break;
        case 0x24:
          HTR = merge(HTR, value, lanes) & 0xFFFu;
          break;
        case 0x28:
          LTR = merge(LTR, value, lanes) & 0xFFFu;
          break;
        case 0x2C:
          SQR1 = merge(SQR1, value, lanes) & 0x00FF'FFFFu;
          break;
        case 0x30:
          SQR2 = merge(SQR2, value, lanes) & 0x3FFF'FFFFu;
          break;
        case 0x34:
          SQR3 = merge(SQR3, value, lanes) & 0x3FFF'FFFFu;
          break;
        case 0x38:
          JSQR = merge(JSQR, value, lanes) & 0x003F'FFFFu;
          break;
        default:
          break;  // JDRx and DR are read-only
      }
      return true;
    }
    void write_cr2(std::uint32_t v) {
      const std::uint32_t old = CR2;
      const bool was_on = (old & 1u) != 0;
      CR2 = v & 0x009E'F90Fu;  // SWSTART and JSWSTART clear as soon as the conversion starts
      if ((v & 1u) == 0) {
        if (was_on) {  // power down: a conversion in progress is abandoned
          busy = false;
          rank = 0;
        }
        if ((v & (1u << 22)) != 0) m.core().note("ADC1 SWSTART written while ADON is clear: no conversion");
        return;
      }
      if (!was_on) {
        ready_at = m.now() + kAdcStabilisation;  // tSTAB after power-up
      } else if ((v & ~1u) == (old & ~1u)) {
        start();  // ADON written again with nothing else changed starts a conversion
        return;
      }
      const std::uint32_t adc_hz = m.chip.clocks().adcclk;
      if (((v & ~old) & (1u << 2)) != 0 || ((v & ~old) & (1u << 3)) != 0) {
        calibration_done_at =
            std::max(m.now(), ready_at) + sim::cycles_to_time(kCalibrationCycles, adc_hz == 0 ? 1 : adc_hz);
      }
      if ((v & (1u << 22)) != 0) {
        // A software start counts only as the selected external trigger with EXTTRIG set.
        if ((v & (1u << 20)) != 0 && ((v >> 17) & 7u) == 7u) {
          if (was_on)
            start();
          else
            m.core().note("ADC1 SWSTART in the same write that powers it up: no conversion");
        } else {
          m.core().note("ADC1 SWSTART ignored: EXTTRIG clear or EXTSEL not SWSTART (CR2 " + hex(v) + ")");
        }
      }
    }
  } adc;

  // --------------------------------------------------------------- SPI2 --
  struct Spi : Peripheral {
    explicit Spi(Models& models) : m(models) {}
    Models& m;
    std::uint32_t CR1 = 0, CR2 = 0, SR = 2, CRCPR = 7, I2SCFGR = 0, I2SPR = 2, rx = 0;
    bool shifting = false, buffered = false;
    std::uint8_t shift_value = 0, buffer = 0;
    SimTime shift_start = 0, shift_end = 0;
    std::uint8_t dc_at_start = 0;

    const char* name() const override { return "SPI2"; }
    std::uint32_t base() const override { return 0x4000'3800; }
    std::uint32_t size() const override { return 0x400; }
    bool on() { return m.clocked("SPI2", (m.rcc.APB1ENR & kApb1Spi2) != 0); }
    void reset() {
      CR1 = CR2 = I2SCFGR = rx = 0;
      SR = 2;
      CRCPR = 7;
      I2SPR = 2;
      shifting = buffered = false;
    }
    SimTime byte_time() const {
      const std::uint32_t hz = m.chip.spi_sck_hz();
      return sim::cycles_to_time(8, hz == 0 ? 1 : hz);
    }
    bool enabled_master() const { return (CR1 & 0x44u) == 0x44u; }
    void begin(std::uint8_t value, SimTime at) {
      shifting = true;
      shift_value = (CR1 & (1u << 7)) != 0 ? reverse(value) : value;  // LSBFIRST reaches the panel bit-reversed
      shift_start = at;
      shift_end = at + byte_time();
      dc_at_start = m.chip.line_level(kPortB, kDcPin) ? 1 : 0;
    }
    static std::uint8_t reverse(std::uint8_t v) {
      std::uint8_t r = 0;
      for (int b = 0; b < 8; ++b) r = static_cast<std::uint8_t>(r | (((v >> b) & 1u) << (7 - b)));
      return r;
    }
    // Bytes whose last clock edge has passed reach the panel, with D/C as
    // the panel samples it on the eighth clock.
    void advance(SimTime t) {
      while (shifting && shift_end <= t) {
        shifting = false;
        sim::WireEvent event;
        event.at = shift_start;
        event.kind = sim::WireEvent::Kind::kSpiByte;
        event.value = shift_value;
        event.dc = m.chip.line_level(kPortB, kDcPin) ? 1 : 0;
        event.reset = m.chip.line_level(kPortB, kResetPin) ? 1 : 0;
        event.sck_hz = m.chip.spi_sck_hz();
        if (event.dc != dc_at_start) m.core().note("D/C (PB12) changed while SPI2 was shifting a byte");
        m.chip.wires_.push(event);
        m.chip.panel_.receive(event.value, event.dc != 0);
        if ((SR & 1u) != 0) SR |= 1u << 6;  // OVR: the previous byte was not read
        SR |= 1u;                           // RXNE: MISO is not connected, the byte reads 0xFF
        rx = 0xFF;
        if (buffered) {
          buffered = false;
          begin(buffer, shift_end);
        }
      }
      SR = (SR & ~0x82u) | (buffered ? 0u : 2u) | (shifting || buffered ? 0x80u : 0u);
    }
    void check_mode_fault() {
      if ((CR1 & 0x4u) == 0) return;
      const bool ssm = (CR1 & (1u << 9)) != 0;
      const bool nss_high = ssm ? (CR1 & (1u << 8)) != 0 : ((CR2 & 4u) != 0 || m.chip.line_level(kPortB, kDcPin));
      if (!nss_high) {
        // Master with NSS low: mode fault, the peripheral drops out of master mode.
        SR |= 1u << 5;
        CR1 &= ~0x44u;
        m.core().note("SPI2 mode fault: NSS low in master mode (SSM/SSI or SSOE not set); SPE and MSTR cleared");
      }
    }

    std::optional<std::uint32_t> read(std::uint32_t offset) override {
      if (offset > 0x20) return std::nullopt;
      if (!on()) return 0;
      advance(m.now());
      switch (offset) {
        case 0x00:
          return CR1;
        case 0x04:
          return CR2;
        case 0x08:
          return SR;
        case 0x0C: {
          SR &= ~1u;  // reading DR clears RXNE
          return rx;
        }
        case 0x10:
          return CRCPR;
        case 0x14:
        case 0x18:
          return 0;  // CRC registers: CRC is not modelled
        case 0x1C:
          return I2SCFGR;
        default:
          return I2SPR;
      }
    }
    bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override {
      if (offset > 0x20) return false;
      if (!on()) return true;
      const SimTime t = m.now();
      advance(t);
      switch (offset) {
        case 0x00: {
          const std::uint32_t v = merge(CR1, value, lanes) & 0xFFFFu;
          if ((CR1 & 0x40u) != 0 && (v & 0x40u) == 0 && (shifting || buffered)) {
            m.core().note("SPI2 disabled (SPE cleared) while BSY: the byte on the wire is cut short");
          }
          if ((v & (1u << 11)) != 0) m.note_once("SPI2 16-bit frames (DFF) are not modelled");
          if ((v & 0x40u) != 0 && (v & 3u) != 0 && (v & 3u) != 3u) {
            m.note_once("SPI2 clock mode " + std::to_string(v & 3u) +
                        ": the SSD1306 samples on rising edges (mode 0 or 3)");
          }
          CR1 = v;
          check_mode_fault();
          if (enabled_master() && buffered && !shifting) {
            buffered = false;
            begin(buffer, t);
          }
          break;
        }
        case 0x04:
          CR2 = merge(CR2, value, lanes) & 0xE7u;
          check_mode_fault();
          break;
        case 0x08:
          SR &= ~((~value & lanes) & (1u << 4));
          break;  // CRCERR clears by writing 0
        case 0x0C: {
          const auto byte = static_cast<std::uint8_t>(value & lanes & 0xFFu);
          if (buffered) m.core().note("SPI2 DR written with TXE clear: the buffered byte is lost");
          if (!enabled_master())
            m.note_once("SPI2 DR written while SPE or MSTR is clear: the byte waits in the buffer");
          if (enabled_master() && !shifting) {
            begin(byte, t);
          } else {
            buffer = byte;
            buffered = true;
          }
          break;
        }
        case 0x10:
          CRCPR = merge(CRCPR, value, lanes) & 0xFFFFu;
          break;
        case 0x1C:
          I2SCFGR = merge(I2SCFGR, value, lanes) & 0x0FBFu;
          break;
        case 0x20:
          I2SPR = merge(I2SPR, value, lanes) & 0x03FFu;
          break;
        default:
          break;
      }
      advance(t);
      return true;
    }
  } spi;

  // ------------------------------------------------------------- USART1 --
  struct Usart : Peripheral {
    explicit Usart(Models& models) : m(models) {}
    Models& m;
    std::uint32_t SR = 0xC0, BRR = 0, CR1 = 0, CR2 = 0, CR3 = 0, GTPR = 0;
    std::uint64_t sent = 0;
    const char* name() const override { return "USART1"; }
    std::uint32_t base() const override { return 0x4001'3800; }
    std::uint32_t size() const override { return 0x400; }
    bool on() { return m.clocked("USART1", (m.rcc.APB2ENR & kApb2Usart1) != 0); }
    void reset() {
      SR = 0xC0;  // TXE, TC
      BRR = CR1 = CR2 = CR3 = GTPR = 0;
      sent = 0;
    }
    // The interrupt request is a level: enabled sources with their flag set.
    void update_irq() {
      if ((CR1 & (1u << 13)) == 0) return;
      const bool request = ((CR1 & (1u << 7)) != 0 && (SR & (1u << 7)) != 0) ||
                           ((CR1 & (1u << 6)) != 0 && (SR & (1u << 6)) != 0) ||
                           ((CR1 & (1u << 5)) != 0 && (SR & (1u << 5)) != 0);
      if (request) m.core().set_irq_pending(kUsart1Irq);
    }
    std::optional<std::uint32_t> read(std::uint32_t offset) override {
      if (offset > 0x18) return std::nullopt;
      if (!on()) return 0;
      switch (offset) {
        case 0x00:
          return SR;
        case 0x04:
          SR &= ~(1u << 5);
          return 0;  // nothing is ever received
        case 0x08:
          return BRR;
        case 0x0C:
          return CR1;
        case 0x10:
          return CR2;
        case 0x14:
          return CR3;
        default:
          return GTPR;
      }
    }
    bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override {
      if (offset > 0x18) return false;
      if (!on()) return true;
      switch (offset) {
        case 0x00:
          SR &= (value | ~lanes) | ~0x360u;
          break;  // CTS, LBD, TC, RXNE clear by writing 0
        case 0x04:
          ++sent;  // the line is not connected; a sent byte completes at once
          m.note_once("USART1 transmits: the board has nothing on PA9");
          break;
        case 0x08:
          BRR = merge(BRR, value, lanes) & 0xFFFFu;
          break;
        case 0x0C:
          CR1 = merge(CR1, value, lanes) & 0x3FFFu;
          break;
        case 0x10:
          CR2 = merge(CR2, value, lanes) & 0x7F7Fu;
          break;
        case 0x14:
          CR3 = merge(CR3, value, lanes) & 0x07FFu;
          break;
        default:
          GTPR = merge(GTPR, value, lanes) & 0xFFFFu;
          break;
      }
      update_irq();
      return true;
    }
  } usart;

  // ---------------------------------------------------------------- PWR --
  struct Pwr : Peripheral {
    explicit Pwr(Models& models) : m(models) {}
    Models& m;
    std::uint32_t CR = 0, CSR = 0;
    const char* name() const override { return "PWR"; }
    std::uint32_t base() const override { return 0x4000'7000; }
    std::uint32_t size() const override { return 0x400; }
    std::optional<std::uint32_t> read(std::uint32_t offset) override {
      if (offset > 4) return std::nullopt;
      if (!m.clocked("PWR", (m.rcc.APB1ENR & kApb1Pwr) != 0)) return 0;
      return offset == 0 ? CR : CSR;
    }
    bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override {
      if (offset > 4) return false;
      if (!m.clocked("PWR", (m.rcc.APB1ENR & kApb1Pwr) != 0)) return true;
      if (offset == 0)
        CR = merge(CR, value, lanes) & 0x1F3u;
      else
        CSR = merge(CSR, value, lanes) & 0x100u;
      return true;
    }
  } pwr;

  // Port B carries the panel's D/C and RES lines: bytes in flight finish
  // with the old levels, and RES follows the pin.
  void pins_about_to_change(int port) {
    if (port == kPortB) spi.advance(now());
  }
  void pins_changed(int port) {
    if (port == kPortB) chip.panel_.set_reset_line(chip.line_level(kPortB, kResetPin));
  }

  void reset() {
    rcc.reset();
    flash.ACR = 0x30;
    flash.CR = 0x80;
    flash.SR = 0;
    flash.apply_timing();
    for (auto& port : gpio) {
      port->CRL = port->CRH = 0x4444'4444u;
      port->ODR = port->LCKR = 0;
    }
    afio.EVCR = afio.MAPR = afio.MAPR2 = afio.swj_cfg = 0;
    afio.EXTICR.fill(0);
    adc.reset();
    spi.reset();
    usart.reset();
    pwr.CR = pwr.CSR = 0;
    noted.clear();
  }
};

TransmitterChip::Models::Models(TransmitterChip& c)
    : chip(c), rcc(*this), afio(*this), adc(*this), spi(*this), usart(*this), pwr(*this) {
  for (int p = 0; p < kPorts; ++p) gpio[static_cast<std::size_t>(p)] = std::make_unique<Gpio>(*this, p);
  auto& core = *chip.core_;
  flash.core = &core;
  core.attach(rcc);
  core.attach(flash);
  for (auto& port : gpio) core.attach(*port);
  core.attach(afio);
  core.attach(adc);
  core.attach(spi);
  core.attach(usart);
  core.attach(pwr);
}

TransmitterChip::TransmitterChip() {
  CoreConfig config;
  config.model = CoreModel::kCortexM3;
  config.flash_base = kFlashBase;
  config.flash_size = 128 * 1024;
  config.sram_base = kSramBase;
  config.sram_size = 20 * 1024;
  config.irq_lines = 43;
  config.cpuid = 0x411F'C231u;  // Cortex-M3 r1p1
  config.ccr_reset = 0;         // STKALIGN clear on r1p1
  core_ = std::make_unique<CortexM>(config);
  models_ = std::make_unique<Models>(*this);
}

TransmitterChip::~TransmitterChip() = default;

bool TransmitterChip::load(const ElfImage& image, std::string* error) {
  image_ = image;
  core_->clear_sram();
  return core_->load(image_, error);
}

void TransmitterChip::power_on() {
  std::string error;
  core_->clear_sram();
  core_->load(image_, &error);
  // Paint the stack: from the end of the image's data to the initial stack pointer.
  stack_top_ = core_->read_word(kFlashBase);
  stack_bottom_ = image_.end_of_sections_in(kSramBase, 20 * 1024, "stack");
  core_->paint(stack_bottom_, stack_top_, kStackPaint);
  core_->watch_stack(stack_bottom_);
  wires_.clear();
  panel_.power_on();
  panel_.set_reset_line(false);
  models_->reset();
  core_->set_core_hz(kHsiHz);
  core_->reset();
  core_->set_core_hz(kHsiHz);
}

StopReason TransmitterChip::run_until(SimTime until, const std::function<bool()>& condition) {
  const StopReason reason = core_->run(until, condition);
  models_->spi.advance(now());
  return reason;
}

TransmitterChip::Clocks TransmitterChip::clocks() const {
  const std::uint32_t cfgr = models_->rcc.CFGR;
  Clocks c;
  switch ((cfgr >> 2) & 3u) {
    case 1:
      c.sysclk = kHseHz;
      break;
    case 2: {
      const std::uint32_t field = (cfgr >> 18) & 0xFu;
      const std::uint32_t mul = field >= 14 ? 16 : field + 2;
      std::uint32_t input = kHsiHz / 2;
      if ((cfgr & (1u << 16)) != 0) input = (cfgr & (1u << 17)) != 0 ? kHseHz / 2 : kHseHz;
      c.sysclk = input * mul;
      break;
    }
    default:
      c.sysclk = kHsiHz;
      break;
  }
  c.hclk = c.sysclk >> kAhbShift[(cfgr >> 4) & 0xFu];
  c.pclk1 = c.hclk >> kApbShift[(cfgr >> 8) & 7u];
  c.pclk2 = c.hclk >> kApbShift[(cfgr >> 11) & 7u];
  c.adcclk = c.pclk2 / (2 * (((cfgr >> 14) & 3u) + 1));
  return c;
}

std::uint32_t TransmitterChip::spi_sck_hz() const { return clocks().pclk1 >> (((models_->spi.CR1 >> 3) & 7u) + 1u); }

std::uint64_t TransmitterChip::adc_conversions(int channel) const {
  return channel >= 0 && channel < 18 ? models_->adc.count[static_cast<std::size_t>(channel)] : 0;
}

SimTime TransmitterChip::adc_conversion_time(int channel) const {
  const std::uint32_t adc_hz = clocks().adcclk;
  if (channel < 0 || channel >= 18 || adc_hz == 0) return 0;
  return sim::cycles_to_time(kSampleHalfCycles[models_->adc.sample_field(channel)] + kConversionHalfCycles,
                             2ull * adc_hz);
}

std::uint64_t TransmitterChip::pass_of(SimTime at) const {
  const auto& starts = models_->adc.pass_starts;
  return static_cast<std::uint64_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin());
}

std::uint8_t TransmitterChip::pin_config(int port, int pin) const {
  return models_->gpio[static_cast<std::size_t>(port)]->config(pin);
}

bool TransmitterChip::pin_latch(int port, int pin) const {
  return ((models_->gpio[static_cast<std::size_t>(port)]->ODR >> pin) & 1u) != 0;
}

bool TransmitterChip::line_level(int port, int pin) const {
  return models_->gpio[static_cast<std::size_t>(port)]->drives_high(pin);
}

std::uint32_t TransmitterChip::register_value(std::uint32_t address) {
  for (Peripheral* p : std::initializer_list<Peripheral*>{&models_->rcc, &models_->flash, &models_->afio, &models_->adc,
                                                          &models_->spi, &models_->usart, &models_->pwr}) {
    if (address - p->base() < p->size()) return p->read(address - p->base()).value_or(0);
  }
  for (auto& port : models_->gpio) {
    if (address - port->base() < port->size()) return port->read(address - port->base()).value_or(0);
  }
  return 0;
}

std::uint32_t TransmitterChip::swj_cfg() const { return models_->afio.swj_cfg; }

std::uint32_t TransmitterChip::usart_baud() const {
  const std::uint32_t brr = models_->usart.BRR;
  return brr == 0 ? 0 : (clocks().pclk2 + brr / 2) / brr;
}

std::uint32_t TransmitterChip::stack_high_water() const {
  // In 64 bits and within SRAM, as painted: the top comes from the image.
  const auto& config = core_->config();
  const std::uint64_t end = std::min<std::uint64_t>(stack_top_, std::uint64_t{config.sram_base} + config.sram_size);
  for (std::uint64_t a = std::max<std::uint64_t>(stack_bottom_ & ~3u, config.sram_base); a + 4 <= end; a += 4) {
    if (core_->read_word(static_cast<std::uint32_t>(a)) != kStackPaint)
      return static_cast<std::uint32_t>(stack_top_ - a);
  }
  return 0;
}

}  // namespace emu
