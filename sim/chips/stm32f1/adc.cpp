/*
 * Models conversions by computing their end in advance and settling the result when software next
 * looks. A CR2 write goes through write_cr2(), which may call start() to walk the ranks and set
 * the finish time. Each clocked register access first runs update(), which ends a due calibration
 * or conversion and fills DR and EOC. next_change() gives the earliest pending time, so a polling
 * bus knows how far to let time run.
 */
#include "sim/chips/stm32f1/adc.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/hex_text.hpp"
#include "sim/chips/stm32f1/gpio.hpp"
#include "sim/chips/stm32f1/rcc.hpp"

namespace chips::stm32f1 {
using base::hex_word;

// By offset / 4: SR, CR1, CR2, SMPR1, SMPR2, JOFR1..4, HTR, LTR, SQR1..3, JSQR,
// JDR1..4, DR (§11.12). SR and CR2 are decoded by hand; the data registers
// are read-only.
const RegisterWords<Adc::kWords>::Layout Adc::kLayout{
    .reset = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    .writable = {0,     0x00CF'FFFF, 0,           0x00FF'FFFF, 0x3FFF'FFFF, 0xFFF, 0xFFF, 0xFFF, 0xFFF, 0xFFF,
                 0xFFF, 0x00FF'FFFF, 0x3FFF'FFFF, 0x3FFF'FFFF, 0x003F'FFFF, 0,     0,     0,     0,     0},
};

void Adc::power_on() {
  regs_.reset();
  busy_ = stalled_ = false;
  rank_ = 0;
  count_.fill(0);
}

bool Adc::on() { return bus_clocked(notes_, "ADC1", rcc_.apb2_clock_on(Rcc::kApb2Adc1)); }

std::uint8_t Adc::sequence(int rank) const {
  // Each register holds six 5-bit ranks, the first in SQR3: rank 7 is bits 9:5 of SQR2.
  const std::uint32_t reg = rank < 6 ? regs_[kSqr3] : rank < 12 ? regs_[kSqr2] : regs_[kSqr1];
  return static_cast<std::uint8_t>((reg >> (5 * (rank % 6))) & 0x1Fu);
}

// SMP fields: channels 0 to 9 in SMPR2, 10 to 17 in SMPR1. A sequence may
// name a channel above 17, which has none: it samples as SMP 0.
std::uint32_t Adc::sample_field(int channel) const {
  if (channel >= kChannels) return 0;
  return channel < 10 ? (regs_[kSmpr2] >> (3 * channel)) & 7u : (regs_[kSmpr1] >> (3 * (channel - 10))) & 7u;
}

SimTime Adc::conversion_time(int channel) const {
  const std::uint32_t adc_hz = rcc_.clocks().adcclk;
  if (channel < 0 || channel >= kChannels || adc_hz == 0) return 0;
  // The table is in half cycles, so the clock is doubled: 55.5 + 12.5 cycles is 136 half cycles,
  // about 5.67 us at 12 MHz.
  return sim::cycles_to_time(kSampleHalfCycles[sample_field(channel)] + kConversionHalfCycles, 2ull * adc_hz);
}

SimTime Adc::next_change() const {
  // A stalled conversion has no end to wait for, so it offers no time.
  SimTime next = busy_ && !stalled_ ? done_at_ : kNever;
  if ((regs_[kCr2] & (kCr2Cal | kCr2Rstcal)) != 0) next = std::min(next, calibration_done_at_);
  return next;
}

void Adc::update() {
  const SimTime t = context_.now();
  if ((regs_[kCr2] & kCr2Cal) != 0 && t >= calibration_done_at_) regs_[kCr2] &= ~kCr2Cal;
  if ((regs_[kCr2] & kCr2Rstcal) != 0 && t >= calibration_done_at_) regs_[kCr2] &= ~kCr2Rstcal;
  // Only the last rank of a start reaches DR, because start() leaves that rank's channel and
  // sampling time in the fields. A stalled start stays busy and never gets here.
  if (busy_ && !stalled_ && t >= done_at_) {
    busy_ = false;
    // The input is held at the end of the sampling phase.
    const std::uint32_t raw = analog_input_ ? analog_input_(channel_, sample_end_) : 0;
    // Left alignment puts the 12 bits at 15:4: 0xABC reads as 0xABC0.
    regs_[kDr] = (regs_[kCr2] & kCr2Align) != 0 ? (raw << 4) : raw;
    regs_[kSr] |= kSrEoc;
  }
}

void Adc::start() {
  const std::uint32_t adc_hz = rcc_.clocks().adcclk;
  const bool scan = (regs_[kCr1] & kCr1Scan) != 0;
  // The length field holds ranks minus one, so 3 means four ranks; without SCAN only the first
  // rank converts.
  const int ranks = scan ? static_cast<int>((regs_[kSqr1] >> kSqr1LengthShift) & 0xFu) + 1 : 1;
  const bool discontinuous = (regs_[kCr1] & kCr1Discen) != 0;
  // In discontinuous mode rank_ carries over between starts: four ranks with DISCNUM 1 convert as
  // ranks 0 and 1, then 2 and 3.
  const int per_start = discontinuous ? static_cast<int>((regs_[kCr1] >> kCr1DiscnumShift) & 7u) + 1 : ranks;
  if ((regs_[kCr2] & kCr2Cont) != 0) notes_("ADC1 continuous mode (CONT) is not modelled: one group per start");
  if (busy_ && !stalled_) context_.note("ADC1 started while a conversion is in progress: restarted");
  // A start during stabilisation is accepted, but its sampling begins only at ready_at_.
  SimTime t = std::max(context_.now(), ready_at_);
  stalled_ = false;
  for (int i = 0; i < per_start; ++i) {
    // The sequence may have been shortened since the last start, leaving rank_ past its end.
    if (rank_ >= ranks) rank_ = 0;
    channel_ = sequence(rank_);
    // Channels 0-7 are PA0-7, 8 and 9 PB0-1, 10-15 PC0-5 (datasheet pinout).
    const int pin_port = channel_ <= 7 ? 0 : channel_ <= 9 ? 1 : 2;
    const int pin = channel_ <= 7 ? channel_ : channel_ <= 9 ? channel_ - 8 : channel_ - 10;
    if (channel_ < 16 && ports_[static_cast<std::size_t>(pin_port)].config(pin) != 0) {
      notes_("ADC1 channel " + std::to_string(channel_) + " converted while its pin is not an analog input");
    }
    // The fault plan gets the count before this conversion, so the first after power-on is index
    // 0. The modulo keeps channels 18 to 31, which a 5-bit rank can name, inside the array.
    const std::uint64_t index = count_[channel_ % kChannels]++;
    // One stalled rank stalls the whole start, though the remaining ranks are still counted and
    // reported to the listener.
    if (context_.adc_conversion_stalls(channel_, index)) stalled_ = true;
    const std::uint32_t half_cycles = kSampleHalfCycles[sample_field(channel_)];
    sample_end_ = t + sim::cycles_to_time(half_cycles, 2ull * adc_hz);
    t += sim::cycles_to_time(half_cycles + kConversionHalfCycles, 2ull * adc_hz);
    rank_ = (rank_ + 1) % ranks;
    if (conversion_started_) conversion_started_(channel_, context_.now());
  }
  regs_[kSr] |= kSrStrt;
  busy_ = true;
  done_at_ = t;
}

void Adc::write_cr2(std::uint32_t v) {
  const std::uint32_t old = regs_[kCr2];
  const bool was_on = (old & kCr2Adon) != 0;
  // Stored before start() runs, since start() reads CONT from the register. SWSTART is not among
  // the writable bits, so the checks below use `v`.
  regs_[kCr2] = v & kCr2Writable;
  if ((v & kCr2Adon) == 0) {
    if (was_on) {  // power down: a conversion in progress is abandoned
      busy_ = false;
      rank_ = 0;
    }
    if ((v & kCr2Swstart) != 0) context_.note("ADC1 SWSTART written while ADON is clear: no conversion");
    return;
  }
  if (!was_on) {
    // Powering up converts nothing; it only sets when the converter is ready.
    ready_at_ = context_.now() + kStabilisation;
  } else if ((v & ~kCr2Adon) == (old & ~kCr2Adon)) {
    // The stored value never holds SWSTART, so a write that sets it always counts as a change and
    // goes on to the trigger check below.
    start();  // ADON written again with nothing else changed starts a conversion
    return;
  }
  const std::uint32_t adc_hz = rcc_.clocks().adcclk;
  if (((v & ~old) & kCr2Cal) != 0 || ((v & ~old) & kCr2Rstcal) != 0) {
    // Only a bit going from 0 to 1 sets the deadline, so writing it again while set does not
    // extend the calibration. Both bits share this one deadline. A stopped ADC clock is taken as 1
    // Hz, which makes it 83 simulated seconds.
    calibration_done_at_ =
        std::max(context_.now(), ready_at_) + sim::cycles_to_time(kCalibrationCycles, adc_hz == 0 ? 1 : adc_hz);
  }
  if ((v & kCr2Swstart) != 0) {
    // A software start counts only as the selected external trigger with EXTTRIG set.
    if ((v & kCr2Exttrig) != 0 && ((v >> kCr2ExtselShift) & 7u) == kExtselSwstart) {
      if (was_on)
        start();
      else
        context_.note("ADC1 SWSTART in the same write that powers it up: no conversion");
    } else {
      context_.note("ADC1 SWSTART ignored: EXTTRIG clear or EXTSEL not SWSTART (CR2 " + hex_word(v) + ")");
    }
  }
}

RegisterRead Adc::read(std::uint32_t offset) {
  if (offset > kDr) return std::nullopt;
  if (!on()) return 0;
  // Must come before the register is fetched, or a conversion that has just ended would show old
  // data and no EOC.
  update();
  const std::uint32_t value = regs_[offset];
  if (offset == kDr) regs_[kSr] &= ~kSrEoc;  // reading DR clears EOC
  return value;
}

bool Adc::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (offset > kDr) return false;
  // The register exists even without its clock, so the write is dropped but not reported as
  // unmodelled.
  if (!on()) return true;
  update();
  if (offset == kSr) {
    // A flag clears only where its lane is written and its bit is 0: writing 0x1D clears EOC and
    // keeps the other four.
    regs_[kSr] &= (value | ~lanes) | ~kSrFlags;  // flags clear by writing 0
  } else if (offset == kCr2) {
    // Merging first lets a byte write to the upper bits keep ADON, which write_cr2() would
    // otherwise see as a power-down.
    write_cr2(merge(regs_[kCr2], value, lanes));
  } else {
    regs_.write(offset, value, lanes);
  }
  return true;
}

}  // namespace chips::stm32f1
