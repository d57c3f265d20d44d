// The HAL calls of an image watched on the emulated core.
//
// The emulator sees only the image: a HAL call is the entry of a function
// named HAL_* (its arguments in r0..r3, its caller from the link register),
// and its return is the instruction after a BL to it, where r0 holds the
// status. A call that returns elsewhere (a tail call, a call from an
// interrupt handler's tail) is traced without a status.
//
// HAL-level faults (a failing initialisation call, failing SPI transfers)
// are acted out on the image as it is, with no flash patched: a failing
// initialisation call runs and its status is replaced at its return; a
// failing transfer with HAL_ERROR or HAL_BUSY is handed a length of 0, which
// the HAL refuses before it touches the bus, and returns the status; one with
// HAL_TIMEOUT runs with SPI2's clock held for the call, so the HAL waits out
// its own time-out, and the byte stuck on the wire is dropped at its return.
// In every case the panel receives nothing, as on the host.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emu/cortex_m.hpp"
#include "emu/elf_image.hpp"
#include "emu/transmitter_chip.hpp"
#include "sim/boards/transmitter_wiring.hpp"
#include "sim/chips/stm32f1/spi.hpp"
#include "sim/core/fault_plan.hpp"
#include "host/hal_faults.hpp"
#include "host/hal_record.hpp"

namespace session {

// A function of the image as the host build names it: C++ names demangled.
std::string readable(const std::string& symbol);

class EmulatedCalls {
 public:
  // Hooks the image's HAL functions that return a status (all of them when
  // `every_call`, for a trace), the returns of the calls to them, the
  // functions main calls (the start-up steps) and Error_Handler. Before
  // power-on.
  void attach(emu::CortexM& core, const emu::ElfImage& image, bool every_call);
  // Acts out the HAL-level faults of `hal` (its failing initialisation call
  // and SPI transfers, including those added later) from power-on. `board`
  // is the chip's fault plan, whose SPI clock a failing transfer holds while
  // it runs; `spi` and `wiring` are the transmitter's SPI2 and board wiring.
  // All three are null on a board without the panel. Before power-on; the
  // plans outlive the calls.
  void inject(host_hal::HalFaultPlan& hal, sim::FaultPlan* board = nullptr, chips::stm32f1::Spi* spi = nullptr,
              sim::TransmitterWiring* wiring = nullptr);
  // Back to power-on, for a reset of the chip mid-run (the debugger's): no
  // call open, no start-up step, the calls counted from 0 again and the
  // clock a failing transfer holds given back. Before the chip's power-on.
  void power_on();
  // The HAL-level plan the faults come from, or null.
  host_hal::HalFaultPlan* hal_faults() const { return hal_; }
  // The chip's plan as the user gave it: without the clock a failing
  // transfer holds while it runs (a run may end inside one); empty when
  // there is none.
  sim::FaultPlan board_plan_as_given() const;
  // HAL_SPI_Transmit calls since power-on: where a fault added now counts from.
  std::uint64_t spi_transfers() const { return spi_transfers_; }

  host_hal::HalCallLog& log() { return log_; }
  // The start-up step main last entered, or empty.
  const std::string& step() const { return step_; }
  // Who called Error_Handler, once it was entered.
  bool error_handler_entered() const { return error_handler_entered_; }
  const std::string& error_handler_caller() const { return error_handler_caller_; }

 private:
  // A watched call: kept in plain values, since the transmitter makes a
  // thousand a pass; a HalCall is built only for the trace or a failure.
  struct Pending {
    std::size_t name = 0;  // index into names_
    sim::SimTime at = 0;
    std::array<std::uint32_t, 4> r{};    // r0..r3 at entry, formatted only when the call is recorded
    std::uint32_t lr = 0;                // named only when the call is recorded
    std::optional<std::size_t> tail_of;  // the open call below it that made it as a tail call
    std::uint32_t return_address = 0;
    std::uint32_t sp = 0;
    std::optional<int> forced_status;  // an injected fault's status, in r0 at its return
    bool spi_failed = false;           // a failing transfer: its first byte goes to the wire record
    bool spi_held = false;             // SPI2's clock held for this call
    std::uint8_t spi_byte = 0;
  };
  void record(const Pending& p, int status, sim::SimTime returned_at);
  void enter(std::size_t name, bool returns_status);
  void returned(std::uint32_t address);
  // The faults at a call's entry and return.
  void inject_at_entry(Pending& p);
  void finish_injected(Pending& p, bool returns_here);

  emu::CortexM* core_ = nullptr;
  const emu::ElfImage* image_ = nullptr;
  host_hal::HalCallLog log_;
  std::vector<std::string> names_;       // of the watched HAL functions
  std::size_t spi_transmit_ = SIZE_MAX;  // index of HAL_SPI_Transmit in names_, if watched
  std::vector<Pending> pending_;
  std::string step_;
  bool error_handler_entered_ = false;
  std::string error_handler_caller_;

  host_hal::HalFaultPlan* hal_ = nullptr;
  sim::FaultPlan* board_ = nullptr;
  chips::stm32f1::Spi* spi_ = nullptr;
  sim::TransmitterWiring* wiring_ = nullptr;
  std::uint64_t spi_transfers_ = 0;
  std::uint32_t failing_init_calls_ = 0;     // entries of the failing initialisation call's function so far
  bool holding_clock_ = false;               // a failing transfer holds SPI2's clock now
  std::optional<sim::SpiStall> plan_stall_;  // the plan's own stall meanwhile
};

}  // namespace session
