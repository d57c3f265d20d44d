// The STM32F103 register models on their own, with a context that holds the
// time: when the registers change by themselves (and that next_change says
// so beforehand), the device-level faults, and the transmitter board's
// wiring of the panel's D/C line. Times are worked out by hand from the
// reference manual's figures.
#include "sim/chips/stm32f1/chip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "sim/boards/transmitter_wiring.hpp"

namespace {

using chips::kNever;
using chips::stm32f1::Adc;
using chips::stm32f1::Chip;
using chips::stm32f1::Gpio;
using chips::stm32f1::Rcc;
using chips::stm32f1::Spi;
using chips::stm32f1::Usart;
using sim::kPicosPerMicro;
using sim::kPicosPerMilli;
using sim::SimTime;

constexpr std::uint32_t kAll = 0xFFFF'FFFFu;

class Context final : public chips::ChipContext {
 public:
  Context() : ChipContext(&now_) {}
  void note(const std::string& what) override { notes.push_back(what); }
  void core_clock_changed(std::uint32_t hz) override { core_hz = hz; }
  void flash_timing_changed(const chips::FlashTiming&) override {}
  void raise_irq(int line) override { irq_lines.emplace_back(line, true); }
  void lower_irq(int line) override { irq_lines.emplace_back(line, false); }
  SimTime time_now() const override { return now_; }

  SimTime now_ = 0;
  std::vector<std::string> notes;
  std::uint32_t core_hz = 0;
  std::vector<std::pair<int, bool>> irq_lines;  // each raised (true) or lowered line, in order
};

class Stm32f1Chip : public ::testing::Test {
 protected:
  Stm32f1Chip() { chip_.power_on(); }

  std::uint32_t read(chips::RegisterBlock& block, std::uint32_t offset) { return block.read(offset).value_or(~0u); }
  void write(chips::RegisterBlock& block, std::uint32_t offset, std::uint32_t value) {
    ASSERT_TRUE(block.write(offset, value, kAll));
  }
  void clock(std::uint32_t apb2, std::uint32_t apb1) {
    write(chip_.rcc(), Rcc::kApb2enr, apb2);
    write(chip_.rcc(), Rcc::kApb1enr, apb1);
  }
  bool noted(const std::string& text) const {
    for (const auto& n : context_.notes) {
      if (n.find(text) != std::string::npos) return true;
    }
    return false;
  }

  Context context_;
  Chip chip_{context_, 8'000'000};
};

TEST_F(Stm32f1Chip, CrystalAndPllBecomeReadyWhenNextChangeSays) {
  Rcc& rcc = chip_.rcc();
  EXPECT_EQ(rcc.next_change(), kNever);
  context_.now_ = 1 * kPicosPerMilli;
  write(rcc, Rcc::kCr, read(rcc, Rcc::kCr) | Rcc::kHseOn);
  EXPECT_EQ(rcc.next_change(), 3 * kPicosPerMilli);  // 2 ms crystal start-up
  context_.now_ = 3 * kPicosPerMilli - 1;
  EXPECT_EQ(read(rcc, Rcc::kCr) & Rcc::kHseRdy, 0u);
  context_.now_ = 3 * kPicosPerMilli;
  EXPECT_NE(read(rcc, Rcc::kCr) & Rcc::kHseRdy, 0u);

  // PLL from the crystal, x9 (PLLMUL 0b0111), then lock and switch: 72 MHz.
  write(rcc, Rcc::kCfgr, Rcc::kPllSrcHse | (7u << 18));
  write(rcc, Rcc::kCr, read(rcc, Rcc::kCr) | Rcc::kPllOn);
  const SimTime locked = 3 * kPicosPerMilli + 200 * kPicosPerMicro;
  EXPECT_EQ(rcc.next_change(), locked);
  write(rcc, Rcc::kCfgr, read(rcc, Rcc::kCfgr) | 2u);  // SW = PLL: waits for the lock
  EXPECT_EQ(chip_.clocks().sysclk, 8'000'000u);
  context_.now_ = locked;
  EXPECT_NE(read(rcc, Rcc::kCr) & Rcc::kPllRdy, 0u);
  EXPECT_EQ(read(rcc, Rcc::kCfgr) & Rcc::kSwsMask, 2u << 2);
  EXPECT_EQ(rcc.next_change(), kNever);
  EXPECT_EQ(chip_.clocks().sysclk, 72'000'000u);
  EXPECT_EQ(context_.core_hz, 72'000'000u);
  EXPECT_TRUE(noted("flash latency 0 wait states too few for SYSCLK 72000000 Hz (needs 2)"));
}

TEST_F(Stm32f1Chip, MissingCrystalNeverBecomesReady) {
  Rcc& rcc = chip_.rcc();
  context_.fault_plan().crystal_missing = true;
  write(rcc, Rcc::kCr, read(rcc, Rcc::kCr) | Rcc::kHseOn);
  EXPECT_EQ(rcc.next_change(), kNever);
  context_.now_ = 1000 * kPicosPerMilli;
  EXPECT_EQ(read(rcc, Rcc::kCr) & Rcc::kHseRdy, 0u);
}

TEST_F(Stm32f1Chip, ConversionEndsAfterSamplingAndTwelveAndAHalfClocksUnlessItStalls) {
  clock(Rcc::kApb2Adc1 | (Rcc::kApb2IopA << 1), 0);
  write(chip_.gpio(1), Gpio::kCrl, 0x4444'4404u);  // PB1 analog: channel 9
  Adc& adc = chip_.adc();
  std::vector<std::pair<int, SimTime>> started, sampled;
  adc.set_conversion_started([&](int channel, SimTime at) { started.emplace_back(channel, at); });
  adc.set_analog_input([&](int channel, SimTime at) -> std::uint16_t {
    sampled.emplace_back(channel, at);
    return 1234;
  });
  context_.fault_plan().adc_stalls = {{9, sim::IndexPattern::only(1)}};
  // ADCCLK: HSI 8 MHz / ADCPRE 2 = 4 MHz; 239.5 cycles of sampling.
  write(adc, Adc::kSmpr2, 7u << 27);
  write(adc, Adc::kSqr3, 9);
  write(adc, Adc::kCr2, Adc::kCr2Adon);
  EXPECT_EQ(adc.next_change(), kNever);
  context_.now_ = 10 * kPicosPerMicro;
  write(adc, Adc::kCr2, Adc::kCr2Adon);                           // ADON again: start
  const SimTime end = 10 * kPicosPerMicro + 63 * kPicosPerMicro;  // 252 clocks at 4 MHz
  EXPECT_EQ(adc.next_change(), end);
  context_.now_ = end - 1;
  EXPECT_EQ(read(adc, Adc::kSr) & Adc::kSrEoc, 0u);
  context_.now_ = end;
  EXPECT_NE(read(adc, Adc::kSr) & Adc::kSrEoc, 0u);
  EXPECT_EQ(read(adc, Adc::kDr), 1234u);
  EXPECT_EQ(adc.next_change(), kNever);
  const std::vector<std::pair<int, SimTime>> first_start{{9, 10 * kPicosPerMicro}};
  EXPECT_EQ(started, first_start);
  const std::vector<std::pair<int, SimTime>> held{{9, 10 * kPicosPerMicro + 59'875'000}};  // 59.875 us
  EXPECT_EQ(sampled, held);

  // The second conversion of channel 9 never ends.
  write(adc, Adc::kCr2, Adc::kCr2Adon);
  EXPECT_EQ(adc.conversions(9), 2u);
  EXPECT_EQ(adc.next_change(), kNever);
  context_.now_ = 1000 * kPicosPerMilli;
  EXPECT_EQ(read(adc, Adc::kSr) & Adc::kSrEoc, 0u);
}

struct Peer final : chips::stm32f1::SpiPeer {
  void byte_started(SimTime at) override { starts.push_back(at); }
  void byte_shifted(std::uint8_t value, SimTime start, std::uint32_t sck_hz) override {
    bytes.push_back({value, start, sck_hz});
  }
  struct Byte {
    std::uint8_t value;
    SimTime start;
    std::uint32_t sck_hz;
    bool operator==(const Byte&) const = default;
  };
  std::vector<SimTime> starts;
  std::vector<Byte> bytes;
};

TEST_F(Stm32f1Chip, SpiBytesReachThePeerAfterEightClocksAndTheBufferedOneFollows) {
  Spi& spi = chip_.spi();
  EXPECT_EQ(read(spi, Spi::kCr1), 0u);  // clock off: reads 0, said once
  EXPECT_EQ(read(spi, Spi::kSr), 0u);
  EXPECT_EQ(std::count(context_.notes.begin(), context_.notes.end(), "access to SPI2 with its peripheral clock off"),
            1);

  Peer peer;
  spi.set_peer(&peer);
  clock(0, Rcc::kApb1Spi2);
  // Master, software NSS held high, SCK = PCLK1 8 MHz / 2: 2 us a byte.
  write(spi, Spi::kCr1, Spi::kCr1Mstr | Spi::kCr1Spe | Spi::kCr1Ssm | Spi::kCr1Ssi);
  write(spi, Spi::kDr, 0xA5);
  write(spi, Spi::kDr, 0x3C);  // waits in the buffer: TXE clear
  EXPECT_EQ(read(spi, Spi::kSr) & (Spi::kSrTxe | Spi::kSrBsy), Spi::kSrBsy);
  EXPECT_EQ(spi.next_change(), 2 * kPicosPerMicro);
  context_.now_ = 2 * kPicosPerMicro;
  EXPECT_EQ(read(spi, Spi::kSr) & (Spi::kSrTxe | Spi::kSrBsy | Spi::kSrRxne), Spi::kSrTxe | Spi::kSrBsy | Spi::kSrRxne);
  EXPECT_EQ(spi.next_change(), 4 * kPicosPerMicro);
  spi.advance(10 * kPicosPerMicro);
  const std::vector<Peer::Byte> bytes{{0xA5, 0, 4'000'000}, {0x3C, 2 * kPicosPerMicro, 4'000'000}};
  EXPECT_EQ(peer.bytes, bytes);
  const std::vector<SimTime> starts{0, 2 * kPicosPerMicro};
  EXPECT_EQ(peer.starts, starts);
  EXPECT_EQ(spi.next_change(), kNever);
  EXPECT_NE(read(spi, Spi::kSr) & Spi::kSrOvr, 0u);  // the first byte received was never read
}

// The USART's request is a level: raised while an enabled source has its
// flag set, lowered when none has.
TEST_F(Stm32f1Chip, UsartRaisesItsLineWhileAnEnabledSourceIsSetAndLowersIt) {
  clock(Rcc::kApb2Usart1, 0);
  Usart& usart = chip_.usart();
  write(usart, Usart::kCr1, Usart::kCr1Ue | Usart::kCr1Txeie);  // TXE is set: the transmit buffer is empty
  write(usart, Usart::kCr1, Usart::kCr1Ue);
  const std::vector<std::pair<int, bool>> lines{{Usart::kIrq, true}, {Usart::kIrq, false}};
  EXPECT_EQ(context_.irq_lines, lines);
}

TEST_F(Stm32f1Chip, SpiClockStallKeepsTheByteOnTheWireFromTheFaultsByteOn) {
  sim::FaultPlan& faults = context_.fault_plan();
  faults.spi_stall = sim::SpiStall{1};
  Spi& spi = chip_.spi();
  Peer peer;
  spi.set_peer(&peer);
  clock(0, Rcc::kApb1Spi2);
  write(spi, Spi::kCr1, Spi::kCr1Mstr | Spi::kCr1Spe | Spi::kCr1Ssm | Spi::kCr1Ssi);
  write(spi, Spi::kDr, 0x11);  // byte 0 goes out
  write(spi, Spi::kDr, 0x22);  // byte 1 waits, starts as byte 0 ends, and stalls
  context_.now_ = 1 * kPicosPerMilli;
  EXPECT_EQ(read(spi, Spi::kSr) & (Spi::kSrTxe | Spi::kSrBsy), Spi::kSrTxe | Spi::kSrBsy);
  write(spi, Spi::kDr, 0x33);  // waits in the buffer behind the stalled byte, for ever
  context_.now_ = 1000 * kPicosPerMilli;
  EXPECT_EQ(read(spi, Spi::kSr) & (Spi::kSrTxe | Spi::kSrBsy), Spi::kSrBsy);
  EXPECT_EQ(spi.next_change(), kNever);
  ASSERT_EQ(peer.bytes.size(), 1u);
  EXPECT_EQ(peer.bytes[0].value, 0x11);
  EXPECT_EQ(spi.bytes_started(), 2u);

  // The stall given up (a failing transfer's held clock released): the
  // stuck byte and the one behind it are lost, and the bus works again.
  faults.spi_stall.reset();
  spi.drop_stalled_bytes();
  EXPECT_EQ(read(spi, Spi::kSr) & (Spi::kSrTxe | Spi::kSrBsy), Spi::kSrTxe);
  EXPECT_EQ(spi.next_change(), kNever);
  write(spi, Spi::kDr, 0x44);
  spi.advance(1001 * kPicosPerMilli);
  ASSERT_EQ(peer.bytes.size(), 2u);
  EXPECT_EQ(peer.bytes[1].value, 0x44);
  spi.drop_stalled_bytes();  // nothing stalls: nothing to drop
  EXPECT_EQ(peer.bytes.size(), 2u);
  EXPECT_EQ(spi.bytes_started(), 3u);

  chip_.power_on();  // a new run starts counting bytes again
  EXPECT_EQ(spi.bytes_started(), 0u);
}

TEST_F(Stm32f1Chip, TransmitterPanelGetsDcAsSampledOnTheLastClockAndTheChangeIsNoted) {
  sim::Joystick stick;
  sim::Ssd1306 panel;
  sim::WireRecord wires;
  sim::TransmitterWiring wiring(chip_, stick, panel, wires);
  wiring.power_on();
  clock(Rcc::kApb2IopA << 1, Rcc::kApb1Spi2);
  write(chip_.gpio(1), Gpio::kCrh, 0x4442'4444u);  // PB12 (D/C) push-pull output, low: a command
  write(chip_.spi(), Spi::kCr1, Spi::kCr1Mstr | Spi::kCr1Spe | Spi::kCr1Ssm | Spi::kCr1Ssi);
  write(chip_.spi(), Spi::kDr, 0xAE);
  context_.now_ = 1 * kPicosPerMicro;  // mid-byte
  write(chip_.gpio(1), Gpio::kBsrr, 1u << 12);
  context_.now_ = 3 * kPicosPerMicro;
  chip_.spi().advance(context_.now_);

  const std::vector<sim::WireEvent> events = wires.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, sim::WireEvent::Kind::kPinWrite);
  EXPECT_EQ(events[0].pins, 1u << 12);
  EXPECT_EQ(events[1].kind, sim::WireEvent::Kind::kSpiByte);
  EXPECT_EQ(events[1].dc, 1);  // the level at the eighth clock
  EXPECT_TRUE(noted("D/C (PB12) changed while SPI2 was shifting a byte"));
}

}  // namespace
