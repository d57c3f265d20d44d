// Sessions on the emulated chips: the real ARM image of each board on the
// Unicorn engine, with the same register models and devices as the host
// build. The image's HAL calls are watched (session/emulated_calls.hpp) for
// the trace, the failure report and the HAL-level faults.
#pragma once

#include <memory>
#include <string>

#include "emu/elf_image.hpp"
#include "emu/flight_chip.hpp"
#include "emu/transmitter_chip.hpp"
#include "session/emulated_calls.hpp"
#include "session/session.hpp"

namespace session {

// The transmitter firmware's function whose channel-9 conversion starts each
// pass: an image without it runs for a time only.
inline constexpr const char* kPassMarker = "Gimbrel_GetValue";

// What an emulated session has beyond the common interface, for the
// emulator's own figures and its debugger.
template <class Chip>
class EmulatedSession : public Session {
 public:
  Chip& chip() { return chip_; }
  EmulatedCalls& calls() { return calls_; }
  const emu::ElfImage& image() const { return chip_.image(); }

  sim::SimTime now() const final { return chip_.now(); }
  host_hal::HalCallLog& hal_calls() final { return calls_.log(); }
  host_hal::HalFaultPlan& hal_faults() final { return hal_faults_; }
  std::optional<std::vector<std::uint8_t>> read_variable(const std::string& symbol, std::size_t offset,
                                                         std::size_t size, std::string* error) final;

 protected:
  explicit EmulatedSession(Config config) : Session(std::move(config)) {}

  void run_time(sim::SimTime until) final { chip_.run_until(until); }
  // Where the core stands: an error stop (interrupts masked in thread mode
  // after Error_Handler was entered, or a pass ran past its limit), or
  // running.
  bool in_error_stop(bool overdue);
  FirmwareState error_stop_state();
  FirmwareState idle_state() final;

  Chip chip_;
  EmulatedCalls calls_;
  host_hal::HalFaultPlan hal_faults_;
};

class EmulatedTransmitter final : public EmulatedSession<emu::TransmitterChip> {
 public:
  // Loads `image` (which outlives the session); false with the reason in
  // `error` when the chip cannot take it. Powered off until power_on().
  static std::unique_ptr<EmulatedTransmitter> load(Config config, const emu::ElfImage& image, std::string* error);

  bool counts_passes() const override { return counts_passes_; }
  sim::GlassFrame frame() override { return sim::capture(chip_.panel()); }
  sim::WireRecord& wires() override { return chip_.wires(); }
  sim::FaultPlan faults_as_given() override { return calls_.board_plan_as_given(); }

 private:
  using EmulatedSession::EmulatedSession;
  void power_on_board(const sim::FaultPlan& faults, const host_hal::HalFaultPlan& hal_faults) override;
  bool run_to_conversion(std::uint64_t conversions, sim::SimTime until) override;
  sim::Joystick* joystick() override { return &chip_.joystick(); }
  sim::FaultPlan& live_faults() override { return chip_.faults(); }
  std::uint64_t adc_conversions(std::uint8_t channel) const override { return chip_.adc_conversions(channel); }
  std::uint64_t spi_bytes_started() const override { return chip_.spi_bytes_started(); }
  std::uint64_t spi_transfers() const override { return calls_.spi_transfers(); }
  std::optional<FirmwareState> endless_loop(bool overdue) override;
  std::string innermost_function() override;
  std::string start_up_step() override { return calls_.step(); }

  bool counts_passes_ = false;
};

class EmulatedFlight final : public EmulatedSession<emu::FlightChip> {
 public:
  static std::unique_ptr<EmulatedFlight> load(Config config, const emu::ElfImage& image, std::string* error);

  bool counts_passes() const override { return false; }
  sim::GlassFrame frame() override { return {}; }
  sim::WireRecord& wires() override { return wires_; }
  sim::FaultPlan faults_as_given() override { return chip_.core().fault_plan(); }

 private:
  using EmulatedSession::EmulatedSession;
  void power_on_board(const sim::FaultPlan& faults, const host_hal::HalFaultPlan& hal_faults) override;
  bool run_to_conversion(std::uint64_t, sim::SimTime until) override {
    run_time(until);
    return false;
  }
  sim::Joystick* joystick() override { return nullptr; }
  sim::FaultPlan& live_faults() override { return chip_.core().fault_plan(); }
  std::uint64_t adc_conversions(std::uint8_t) const override { return 0; }
  std::uint64_t spi_bytes_started() const override { return 0; }
  std::uint64_t spi_transfers() const override { return 0; }
  std::optional<FirmwareState> endless_loop(bool) override { return std::nullopt; }
  std::string innermost_function() override { return {}; }
  std::string start_up_step() override { return calls_.step(); }

  sim::WireRecord wires_;  // nothing is wired to record
};

}  // namespace session
