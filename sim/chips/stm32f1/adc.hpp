// The STM32F103 ADC1 (RM0008 §11): power-up with its stabilisation time,
// calibration, the regular sequence with scan and discontinuous modes, the
// software start through the external-trigger selection, and each
// conversion's timing: the programmed sampling time plus 12.5 ADC clocks,
// the input held at the end of sampling. Clocked by APB2ENR.ADC1EN.
//
// The board supplies what the analog inputs carry, and may listen for each
// conversion start. A conversion the context's fault plan stalls never ends
// (EOC stays clear).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/register_block.hpp"

namespace chips::stm32f1 {

class Gpio;
class Rcc;

class Adc final : public RegisterBlock {
 public:
  static constexpr std::uint32_t kBase = 0x4001'2400;
  static constexpr int kChannels = 18;                                // 16 inputs, the temperature sensor, VREFINT
  static constexpr SimTime kStabilisation = 1 * sim::kPicosPerMicro;  // tSTAB after ADON from off
  // Register offsets (§11.12.1 to §11.12.14).
  static constexpr std::uint32_t kSr = 0x00, kCr1 = 0x04, kCr2 = 0x08, kSmpr1 = 0x0C, kSmpr2 = 0x10, kJofr1 = 0x14,
                                 kJofr4 = 0x20, kHtr = 0x24, kLtr = 0x28, kSqr1 = 0x2C, kSqr2 = 0x30, kSqr3 = 0x34,
                                 kJsqr = 0x38, kJdr1 = 0x3C, kDr = 0x4C;
  // ADC_SR: AWD, EOC, JEOC, JSTRT, STRT; each clears by writing 0.
  static constexpr std::uint32_t kSrEoc = 1u << 1, kSrStrt = 1u << 4, kSrFlags = 0x1Fu;
  // ADC_CR1: SCAN, DISCEN, DISCNUM in 15:13 (ranks per start, minus one).
  static constexpr std::uint32_t kCr1Scan = 1u << 8, kCr1Discen = 1u << 11, kCr1DiscnumShift = 13;
  // ADC_CR2
  static constexpr std::uint32_t kCr2Adon = 1u << 0, kCr2Cont = 1u << 1, kCr2Cal = 1u << 2, kCr2Rstcal = 1u << 3,
                                 kCr2Align = 1u << 11, kCr2ExtselShift = 17, kCr2Exttrig = 1u << 20,
                                 kCr2Swstart = 1u << 22;
  static constexpr std::uint32_t kExtselSwstart = 7;           // EXTSEL 0b111: the SWSTART bit
  static constexpr std::uint32_t kCr2Writable = 0x009E'F90Fu;  // SWSTART, JSWSTART clear once the start is taken
  // ADC_SQR1: L in 23:20, the sequence length minus one.
  static constexpr std::uint32_t kSqr1LengthShift = 20;
  // Sampling time per SMPx value in half ADC clocks (§11.6): 1.5, 7.5, 13.5,
  // 28.5, 41.5, 55.5, 71.5, 239.5 cycles; then 12.5 cycles of successive
  // approximation. Calibration takes 83 ADC clocks.
  static constexpr std::array<std::uint32_t, 8> kSampleHalfCycles{3, 15, 27, 57, 83, 111, 143, 479};
  static constexpr std::uint32_t kConversionHalfCycles = 25;
  static constexpr std::uint32_t kCalibrationCycles = 83;

  // What an analog input carries: the 12-bit reading of `channel` held at
  // `sample_end`.
  using AnalogInput = std::function<std::uint16_t(int channel, SimTime sample_end)>;
  // A conversion of `channel` was started at `at`.
  using ConversionStarted = std::function<void(int channel, SimTime at)>;

  // `ports`: GPIO A, B and C at least, whose pins carry channels 0 to 15.
  Adc(ChipContext& context, NoteOnce& notes, const Rcc& rcc, std::span<const Gpio> ports)
      : RegisterBlock("ADC1", kBase), context_(context), notes_(notes), rcc_(rcc), ports_(ports) {}

  RegisterRead read(std::uint32_t offset) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;
  // The conversion ending, calibration finishing.
  SimTime next_change() const override;

  void power_on();
  void set_analog_input(AnalogInput input) { analog_input_ = std::move(input); }
  void set_conversion_started(ConversionStarted listener) { conversion_started_ = std::move(listener); }

  // Conversions of `channel` started since power-on.
  std::uint64_t conversions(int channel) const {
    return channel >= 0 && channel < kChannels ? count_[static_cast<std::size_t>(channel)] : 0;
  }
  // The same count where a run's budget can watch it (sim::Budget::counter).
  const std::uint64_t* conversion_counter(int channel) const { return &count_[static_cast<std::size_t>(channel)]; }
  // The rank of the regular sequence the next start converts, from 0.
  int next_rank() const { return rank_; }
  // One conversion of `channel` at the sampling time and ADC clock set now.
  SimTime conversion_time(int channel) const;

 private:
  std::uint8_t sequence(int rank) const;
  std::uint32_t sample_field(int channel) const;
  bool on();
  void update();
  void start();
  void write_cr2(std::uint32_t v);

  ChipContext& context_;
  NoteOnce& notes_;
  const Rcc& rcc_;
  std::span<const Gpio> ports_;
  AnalogInput analog_input_;
  ConversionStarted conversion_started_;

  static constexpr std::size_t kWords = kDr / 4 + 1;
  static const RegisterWords<kWords>::Layout kLayout;
  RegisterWords<kWords> regs_{kLayout};
  SimTime ready_at_ = 0, done_at_ = 0, sample_end_ = 0, calibration_done_at_ = 0;
  bool busy_ = false, stalled_ = false;
  int rank_ = 0;
  std::uint8_t channel_ = 0;
  std::array<std::uint64_t, kChannels> count_{};
};

}  // namespace chips::stm32f1
