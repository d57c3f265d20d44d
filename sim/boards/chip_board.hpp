// What every host board does with its chip, whichever chip it is: the
// chip's register blocks on the simulated bus; at each power-on the core's
// system control block and the chip at their reset values before the
// board's own devices; the core clocked from the chip's HCLK. A board adds
// its devices (reset_devices) and what a bench would show.
#pragma once

#include <cstdint>

#include "sim/chips/part.hpp"
#include "sim/core/machine.hpp"
#include "sim/core/register_file.hpp"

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
    reset_system_control(Chip::kPart);
    chip_.power_on();
    reset_devices();
  }
  std::uint32_t core_hz() const final { return chip_.clocks().hclk; }

  // The part's CPUID, AIRCR with its key field reading back as 0xFA05, and
  // the part's CCR reset value (STKALIGN set on the Cortex-M4, clear on the
  // r1p1 Cortex-M3). The register file is zero before this, so every other
  // SCB register starts at zero.
  static void reset_system_control(const chips::Part& part) {
    constexpr std::uint32_t kScbCpuid = 0xE000ED00u;
    constexpr std::uint32_t kScbAircr = 0xE000ED0Cu;
    constexpr std::uint32_t kScbCcr = 0xE000ED14u;
    RegisterFile::write(kScbCpuid, part.cpuid);
    RegisterFile::write(kScbAircr, 0xFA050000u);
    RegisterFile::write(kScbCcr, part.ccr_reset);
  }
};

}  // namespace sim
