#include "emu/flight_chip.hpp"

#include <array>
#include <map>
#include <set>

#include "emu/transmitter_chip.hpp"

namespace emu {
namespace {

constexpr std::uint32_t kFlashBase = 0x0800'0000;
constexpr std::uint32_t kSramBase = 0x2000'0000;
constexpr std::uint32_t kSramSize = 128 * 1024;
constexpr std::array<std::uint8_t, 16> kAhbShift{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
constexpr std::array<std::uint8_t, 8> kApbShift{0, 0, 0, 0, 1, 2, 3, 4};

constexpr std::uint32_t kAhb1GpioMask = 0x9Fu;  // GPIOA..E, GPIOH
constexpr std::uint32_t kApb1Pwr = 1u << 28;
constexpr std::uint32_t kApb2Syscfg = 1u << 14;

}  // namespace

// A block of plain registers: each offset with its reset value and writable bits.
struct PlainBlock : Peripheral {
  struct Reg {
    std::uint32_t reset, writable, value;
  };
  PlainBlock(const char* block_name, std::uint32_t block_base, std::map<std::uint32_t, Reg> registers)
      : label(block_name), at(block_base), regs(std::move(registers)) {}
  const char* label;
  std::uint32_t at;
  std::map<std::uint32_t, Reg> regs;
  std::function<bool()> clock_on = [] { return true; };
  std::function<void(const char*)> unclocked;
  std::function<void()> written;  // after any write that reached a register

  const char* name() const override { return label; }
  std::uint32_t base() const override { return at; }
  std::uint32_t size() const override { return 0x400; }
  void reset() {
    for (auto& [offset, r] : regs) r.value = r.reset;
  }
  std::optional<std::uint32_t> read(std::uint32_t offset) override {
    const auto it = regs.find(offset);
    if (it == regs.end()) return std::nullopt;
    if (!clock_on()) {
      if (unclocked) unclocked(label);
      return 0;
    }
    return it->second.value;
  }
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override {
    const auto it = regs.find(offset);
    if (it == regs.end()) return false;
    if (!clock_on()) {
      if (unclocked) unclocked(label);
      return true;
    }
    auto& r = it->second;
    r.value = (r.value & ~(lanes & r.writable)) | (value & lanes & r.writable);
    if (written) written();
    return true;
  }
};

struct FlightChip::Models {
  explicit Models(FlightChip& c);
  FlightChip& chip;
  std::set<std::string> noted;
  void note_once(const std::string& what) {
    if (noted.insert(what).second) chip.core_->note(what);
  }

  struct Rcc : Peripheral {
    explicit Rcc(Models& models) : m(models) {}
    Models& m;
    std::uint32_t CR = 0, PLLCFGR = 0, CFGR = 0, AHB1ENR = 0, AHB2ENR = 0, APB1ENR = 0, APB2ENR = 0;
    std::map<std::uint32_t, std::uint32_t> others;  // reset, low-power enables, backup domain, spread spectrum
    SimTime pll_on_since = 0;
    std::uint32_t last_hclk = kHsiHz;
    const char* name() const override { return "RCC"; }
    std::uint32_t base() const override { return 0x4002'3800; }
    std::uint32_t size() const override { return 0x400; }
    void reset() {
      CR = 0x0000'0083;  // HSION, HSIRDY, HSITRIM = 16
      PLLCFGR = 0x2400'3010;
      CFGR = AHB1ENR = AHB2ENR = APB1ENR = APB2ENR = 0;
      others = {{0x0C, 0},           {0x10, 0},
                {0x14, 0},           {0x20, 0},
                {0x24, 0},           {0x50, 0x0061'900F},
                {0x54, 0x80},        {0x60, 0x10E2'C80F},
                {0x64, 0x0007'7930}, {0x70, 0},
                {0x74, 0x0E00'0000}, {0x80, 0},
                {0x84, 0x2400'3000}, {0x8C, 0}};
      last_hclk = kHsiHz;
    }
    void update() {
      const bool hsi_ready = (CR & 1u) != 0 && !m.chip.hsi_missing_;
      CR = hsi_ready ? (CR | 2u) : (CR & ~2u);
      CR &= ~(1u << 17);  // no crystal fitted: HSERDY never sets
      const bool pll_input = (PLLCFGR & (1u << 22)) == 0 && hsi_ready;
      const bool pll_ready = (CR & (1u << 24)) != 0 && pll_input && m.chip.now() >= pll_on_since + kPllLock;
      CR = pll_ready ? (CR | (1u << 25)) : (CR & ~(1u << 25));
      const std::uint32_t sw = CFGR & 3u;
      if ((sw == 0 && hsi_ready) || (sw == 2 && pll_ready)) CFGR = (CFGR & ~0xCu) | (sw << 2);
      const Clocks c = m.chip.clocks();
      if (c.hclk != last_hclk) {
        last_hclk = c.hclk;
        const std::uint32_t latency = m.flash.regs[0x00].value & 0xFu;
        const std::uint32_t needed = c.hclk > 90'000'000 ? 3 : c.hclk > 64'000'000 ? 2 : c.hclk > 30'000'000 ? 1 : 0;
        if (latency < needed)
          m.chip.core_->note("flash latency " + std::to_string(latency) + " too low for HCLK " +
                             std::to_string(c.hclk) + " Hz");
        m.chip.core_->set_core_hz(c.hclk);
      }
    }
    std::optional<std::uint32_t> read(std::uint32_t offset) override {
      update();
      switch (offset) {
        case 0x00:
          return CR;
        case 0x04:
          return PLLCFGR;
        case 0x08:
          return CFGR;
        case 0x30:
          return AHB1ENR;
        case 0x34:
          return AHB2ENR;
        case 0x40:
          return APB1ENR;
        case 0x44:
          return APB2ENR;
        default: {
          const auto it = others.find(offset);
          if (it == others.end()) return std::nullopt;
          return it->second;
        }
      }
    }
    bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override {
      update();
      switch (offset) {
        case 0x00: {
          const std::uint32_t v = merge(CR, value, lanes);
          if ((v & (1u << 24)) != 0 && (CR & (1u << 24)) == 0) pll_on_since = m.chip.now();
          CR = (CR & 0x0A02'FF02u) | (v & 0x050D'00F9u);  // ready bits and HSICAL are read-only
          break;
        }
        case 0x04: {
          std::uint32_t v = merge(PLLCFGR, value, lanes);
          if ((CR & (1u << 24)) != 0 && v != PLLCFGR) {
            m.chip.core_->note("RCC_PLLCFGR written while the PLL is on: ignored");
            v = PLLCFGR;
          }
          PLLCFGR = v & 0x0F43'7FFFu;
          break;
        }
        case 0x08:
          CFGR = (CFGR & 0xCu) | (merge(CFGR, value, lanes) & 0xFFFF'FCF3u);
          break;
        case 0x30:
          AHB1ENR = merge(AHB1ENR, value, lanes) & 0x0060'109Fu;
          break;
        case 0x34:
          AHB2ENR = merge(AHB2ENR, value, lanes) & 0x80u;
          break;
        case 0x40:
          APB1ENR = merge(APB1ENR, value, lanes) & 0x10E2'C80Fu;
          break;
        case 0x44:
          APB2ENR = merge(APB2ENR, value, lanes) & 0x0017'7931u;
          break;
        default: {
          const auto it = others.find(offset);
          if (it == others.end()) return false;
          it->second = merge(it->second, value, lanes);
          break;
        }
      }
      update();
      return true;
    }
  } rcc;

  PlainBlock flash{"FLASH",
                   0x4002'3C00,
                   {{0x00, {0, 0x1F0Fu, 0}},
                    {0x04, {0, 0, 0}},
                    {0x08, {0, 0, 0}},
                    {0x0C, {0, 0x1F3u, 0}},
                    {0x10, {0x8000'0000u, 0, 0}},
                    {0x14, {0x0FFF'AAEDu, 0, 0}}}};
  // PWR_CR comes out of reset at voltage scale 2 (VOS = 0b10); CWUF and CSBF read as 0.
  PlainBlock pwr{"PWR", 0x4000'7000, {{0x00, {0x0000'8000u, 0xEFF3u, 0}}, {0x04, {0x4000u, 0x300u, 0}}}};
  PlainBlock syscfg{"SYSCFG",
                    0x4001'3800,
                    {{0x00, {0, 3u, 0}},
                     {0x04, {0, 1u << 16, 0}},
                     {0x08, {0, 0xFFFFu, 0}},
                     {0x0C, {0, 0xFFFFu, 0}},
                     {0x10, {0, 0xFFFFu, 0}},
                     {0x14, {0, 0xFFFFu, 0}},
                     {0x20, {0, 1u, 0}}}};
  std::vector<std::unique_ptr<PlainBlock>> gpio;

  void apply_flash_timing() {
    const std::uint32_t acr = flash.regs[0x00].value;
    chip.core_->set_flash_timing({acr & 0xFu, (acr & (1u << 8)) != 0, (acr & (1u << 9)) != 0, 16});
  }

  void reset() {
    rcc.reset();
    flash.reset();
    apply_flash_timing();
    pwr.reset();
    syscfg.reset();
    for (auto& port : gpio) port->reset();
    noted.clear();
  }
};

FlightChip::Models::Models(FlightChip& c) : chip(c), rcc(*this) {
  const auto unclocked = [this](const char* what) {
    note_once(std::string("access to ") + what + " with its peripheral clock off");
  };
  // Port index in AHB1ENR: A..E are bits 0..4, H bit 7. Reset values of ports A and B carry the debug pins.
  const std::array<std::pair<int, const char*>, 6> ports{
      {{0, "GPIOA"}, {1, "GPIOB"}, {2, "GPIOC"}, {3, "GPIOD"}, {4, "GPIOE"}, {7, "GPIOH"}}};
  for (const auto& [index, name] : ports) {
    const std::uint32_t moder = index == 0 ? 0xA800'0000u : index == 1 ? 0x0000'0280u : 0u;
    const std::uint32_t ospeedr = index == 0 ? 0x0C00'0000u : index == 1 ? 0x0000'00C0u : 0u;
    const std::uint32_t pupdr = index == 0 ? 0x6400'0000u : index == 1 ? 0x0000'0100u : 0u;
    auto port = std::make_unique<PlainBlock>(name, 0x4002'0000u + 0x400u * static_cast<std::uint32_t>(index),
                                             std::map<std::uint32_t, PlainBlock::Reg>{{0x00, {moder, ~0u, 0}},
                                                                                      {0x04, {0, 0xFFFFu, 0}},
                                                                                      {0x08, {ospeedr, ~0u, 0}},
                                                                                      {0x0C, {pupdr, ~0u, 0}},
                                                                                      {0x10, {0, 0, 0}},
                                                                                      {0x14, {0, 0xFFFFu, 0}},
                                                                                      {0x18, {0, 0, 0}},
                                                                                      {0x1C, {0, 0x1FFFFu, 0}},
                                                                                      {0x20, {0, ~0u, 0}},
                                                                                      {0x24, {0, ~0u, 0}}});
    port->clock_on = [this, bit = 1u << index] { return (rcc.AHB1ENR & bit & kAhb1GpioMask) != 0; };
    port->unclocked = unclocked;
    gpio.push_back(std::move(port));
  }
  // FLASH_ACR: LATENCY in bits 3:0, PRFTEN bit 8, ICEN bit 9; the flash reads 128 bits at a time.
  flash.written = [this] { apply_flash_timing(); };
  pwr.clock_on = [this] { return (rcc.APB1ENR & kApb1Pwr) != 0; };
  pwr.unclocked = unclocked;
  syscfg.clock_on = [this] { return (rcc.APB2ENR & kApb2Syscfg) != 0; };
  syscfg.unclocked = unclocked;
  auto& core = *chip.core_;
  core.attach(rcc);
  core.attach(flash);
  core.attach(pwr);
  core.attach(syscfg);
  for (auto& port : gpio) core.attach(*port);
}

FlightChip::FlightChip() {
  CoreConfig config;
  config.model = CoreModel::kCortexM4;
  config.flash_base = kFlashBase;
  config.flash_size = 512 * 1024;
  config.sram_base = kSramBase;
  config.sram_size = kSramSize;
  config.irq_lines = 86;
  config.cpuid = 0x410F'C241u;  // Cortex-M4 r0p1
  config.ccr_reset = 0x200;     // STKALIGN
  core_ = std::make_unique<CortexM>(config);
  models_ = std::make_unique<Models>(*this);
}

FlightChip::~FlightChip() = default;

bool FlightChip::load(const ElfImage& image, std::string* error) {
  image_ = image;
  core_->clear_sram();
  return core_->load(image_, error);
}

void FlightChip::power_on() {
  std::string error;
  core_->clear_sram();
  core_->load(image_, &error);
  stack_top_ = core_->read_word(kFlashBase);
  stack_bottom_ = image_.end_of_sections_in(kSramBase, kSramSize, "stack");
  core_->paint(stack_bottom_, stack_top_, kStackPaint);
  core_->watch_stack(stack_bottom_);
  models_->reset();
  core_->reset();
  core_->set_core_hz(kHsiHz);
}

StopReason FlightChip::run_until(SimTime until, const std::function<bool()>& condition) {
  return core_->run(until, condition);
}

FlightChip::Clocks FlightChip::clocks() const {
  const auto& rcc = models_->rcc;
  Clocks c;
  switch ((rcc.CFGR >> 2) & 3u) {
    case 2: {
      const std::uint32_t m = rcc.PLLCFGR & 0x3Fu, n = (rcc.PLLCFGR >> 6) & 0x1FFu,
                          p = 2 * (((rcc.PLLCFGR >> 16) & 3u) + 1);
      c.sysclk = m == 0 ? 0 : static_cast<std::uint32_t>(std::uint64_t{kHsiHz} / m * n / p);
      break;
    }
    case 0:
      c.sysclk = kHsiHz;
      break;
    default:
      c.sysclk = 0;
      break;  // no HSE fitted
  }
  c.hclk = c.sysclk >> kAhbShift[(rcc.CFGR >> 4) & 0xFu];
  c.pclk1 = c.hclk >> kApbShift[(rcc.CFGR >> 10) & 7u];
  c.pclk2 = c.hclk >> kApbShift[(rcc.CFGR >> 13) & 7u];
  return c;
}

std::uint32_t FlightChip::register_value(std::uint32_t address) {
  std::vector<Peripheral*> blocks{&models_->rcc, &models_->flash, &models_->pwr, &models_->syscfg};
  for (auto& port : models_->gpio) blocks.push_back(port.get());
  for (Peripheral* p : blocks) {
    if (address - p->base() < p->size()) return p->read((address - p->base()) & ~3u).value_or(0);
  }
  return 0;
}

std::optional<std::uint32_t> FlightChip::variable(const std::string& symbol) const {
  const auto address = image_.address_of(symbol);
  if (!address) return std::nullopt;
  return core_->read_word(*address);
}

std::uint32_t FlightChip::stack_high_water() const {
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
