// What every host board does with its chip, whichever chip it is: the
// chip's register blocks on the simulated bus; at each power-on the chip at
// its reset values before the board's own devices; the core clocked from
// the chip's HCLK, with the chip's part for its system control space. A
// board adds its devices (reset_devices) and what a bench would show.
#pragma once

#include <cstdint>

#include "sim/chips/part.hpp"
#include "sim/machine/machine.hpp"

namespace sim {

template <class Board, class Chip>
class ChipBoard : public Machine {
 public:
  // The board the firmware is running on now.
  static Board& active() { return static_cast<Board&>(Machine::active()); }

  using Clocks = typename Chip::Clocks;
  const Clocks& clocks() const { return chip_.clocks(); }

 protected:
  // `chip_arguments` after the chip's context: a crystal, where the board has one.
  template <class... ChipArguments>
  explicit ChipBoard(ChipArguments... chip_arguments) : chip_(*this, chip_arguments...) {
    for (chips::RegisterBlock* block : chip_.blocks()) attach(*block);
  }

  // The board's devices at power-on, after the chip.
  virtual void reset_devices() {}

  Chip chip_;

 private:
  void reset_board() final {
    chip_.power_on();
    reset_devices();
  }
  std::uint32_t core_hz() const final { return chip_.clocks().hclk; }
  // The core's interrupt lines, CPUID and CCR at reset (STKALIGN set on the
  // Cortex-M4, clear on the r1p1 Cortex-M3) are the part's.
  const chips::Part& core_part() const final { return Chip::kPart; }
};

}  // namespace sim
