// The simulated flight board: an STM32F411xE with no crystal fitted and no
// pin, bus or link in use. It holds what the flight firmware sets up — the
// clock tree read from the RCC registers (16 MHz HSI, the PLL if asked for),
// the flash interface, the regulator voltage scale, the FPU access bits, the
// GPIO ports in their reset state — on the same simulated core, time base,
// tick, fault plan and recording as the transmitter board.
#pragma once

#include <cstdint>

#include "sim/core/machine.hpp"

namespace sim {

class FlightBoard : public Machine {
 public:
  static constexpr std::uint32_t kHsiHz = 16'000'000;
  static constexpr SimTime kPllLock = 100 * kPicosPerMicro;

  FlightBoard();
  ~FlightBoard() override;

  static FlightBoard& active();

  struct Clocks {
    std::uint32_t sysclk = 0, hclk = 0, pclk1 = 0, pclk2 = 0;
  };
  // Follows the RCC registers: the HSI is ready at once, the PLL locks after
  // its lock time, a crystal oscillator never starts (none is fitted), and
  // the system clock switches once its source is ready.
  void rcc_update() override;
  Clocks clocks() const;

 protected:
  void reset_board() override;
  std::uint32_t core_hz() const override;

 private:
  std::uint32_t sysclk_hz() const;

  SimTime pll_on_since_ = 0;
  bool pll_was_on_ = false;
  std::uint32_t last_hclk_ = kHsiHz;
};

}  // namespace sim
