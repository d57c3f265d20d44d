// The Unicorn engine under the emulated core: one ARM CPU in Thumb mode with
// the Cortex-M3 or Cortex-M4 model, and the register and code access every
// part of the core uses. The engine supplies the instruction set only; the
// parts around it supply the rest of the processor (memory_map,
// exception_unit, block_clock, probes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "emu/cycle_model.hpp"

struct uc_struct;

namespace emu {

class Engine {
 public:
  // Opens the engine with the model set before the first mapping (the
  // engine's M-class mode would force a Cortex-M33 whatever is asked).
  explicit Engine(CoreModel model);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  uc_struct* uc() const { return uc_; }
  // Throws std::runtime_error naming `what` when `err` is an engine error.
  static void check(int err, const char* what);

  std::uint32_t reg(int uc_register) const;
  void set_reg(int uc_register, std::uint32_t value);
  // Several registers in one request to the engine (each request has a cost
  // of its own): values[i] = the register uc_registers[i] names.
  static constexpr std::size_t kMaxRegisterBatch = 16;
  template <std::size_t N>
  std::array<std::uint32_t, N> regs(const std::array<int, N>& uc_registers) const {
    static_assert(N <= kMaxRegisterBatch);
    std::array<std::uint32_t, N> values{};
    read_registers(uc_registers.data(), values.data(), N);
    return values;
  }
  // The halfword of code at `address` as the engine fetches it (0 where
  // nothing is mapped).
  std::uint16_t halfword(std::uint32_t address) const;
  // The engine caches whether the core is in handler mode; this rebuilds
  // that cache after IPSR changed, or `bx lr` would be a plain jump.
  void refresh_handler_mode();

 private:
  void read_registers(const int* uc_registers, std::uint32_t* values, std::size_t count) const;

  uc_struct* uc_ = nullptr;
};

}  // namespace emu
