// The emulated core's exception model, as the ARMv7-M architecture defines
// it and the engine leaves to the host: reset (SP and PC from the vector
// table), exception entry with its stack frame (the extended frame on the
// Cortex-M4 when the FPU was in use, 8-byte realignment when CCR.STKALIGN
// asks for it, the IT state of an interrupted IT block kept in the stacked
// xPSR and cleared for the handler), late arrival, tail-chaining, exception
// return, and the escalation of CPU faults to their configurable fault or to
// HardFault, with lockup for a fault the core cannot take.
//
// Which exception is due, its priority and the masks are the system control
// space's (sim/chips/cortex_m, the model the host simulator uses too); this
// unit moves the core's registers and time accordingly and charges each
// handler's time to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emu/block_clock.hpp"
#include "emu/core_config.hpp"
#include "emu/engine.hpp"
#include "emu/memory_map.hpp"
#include "emu/probes.hpp"
#include "sim/chips/cortex_m/system_control.hpp"
#include "sim/core/sim_time.hpp"

namespace emu {

// Exception numbers, as the core's model names them.
using namespace chips::cortex_m::exceptions;

// Tail-chaining: an exception return that finds a pending exception able to
// pre-empt the context it returns to enters that exception's handler
// directly, leaving the frame on the stack, in 6 cycles instead of a return
// (kExceptionReturnCycles) and an entry (kExceptionEntryCycles).
inline constexpr std::uint32_t kTailChainCycles = 6;

// A CPU fault the core raised, with where it happened.
struct CpuFault {
  SimTime at = 0;
  std::uint64_t instructions = 0;
  std::uint32_t pc = 0;
  std::string what;  // "undefined instruction", "read of unmapped address 0x60000000", ...
  int taken_as = 0;  // exception number it escalated to (3 = HardFault), 0 on lockup
};

// What the unit reaches of the rest of the core.
struct ExceptionUnitParts {
  Engine& engine;
  const CoreConfig& config;
  chips::cortex_m::SystemControl& scs;
  const MemoryMap& memory;
  BlockClock& clock;
  HandlerProfile& profile;
  StackWatch& stack_watch;
  Notes& notes;
};

class ExceptionUnit {
 public:
  explicit ExceptionUnit(const ExceptionUnitParts& parts);
  ExceptionUnit(const ExceptionUnit&) = delete;
  ExceptionUnit& operator=(const ExceptionUnit&) = delete;

  // Power-on: no exception active, no fault recorded, no lockup.
  void reset();
  // Reset as the core takes it: registers to their reset values, SP and PC
  // from the vector table at 0 (the boot alias). Returns the PC (a fault
  // when the reset vector lacks the Thumb bit).
  std::uint32_t take_reset();

  // Enters the handler of `exception`, the interrupted code to resume at
  // `return_address`.
  void take(int exception, std::uint32_t return_address);
  // The engine branched to an EXC_RETURN value.
  void exception_return();
  // A synchronous fault at `pc`: `configurable` (0: none) with its CFSR bits
  // when enabled and able to pre-empt, HardFault otherwise, lockup when not
  // even HardFault can.
  void raise_fault(const std::string& what, std::uint32_t pc, int configurable, std::uint32_t cfsr_bits);
  // SVC at `pc`: taken now, or a HardFault when it cannot pre-empt.
  void svc(std::uint32_t pc);
  // CPU exception `engine_number` of the engine at `pc`, as its fault.
  void cpu_exception(std::uint32_t engine_number, std::uint32_t pc);
  // The engine failed with `err` at `pc`: raises the fault that is on the
  // core and returns true, or returns false with `what` failed when the
  // engine itself did.
  bool engine_error(int err, std::uint32_t pc, std::string* what);
  // Forgets the bad access the memory hook saw, before the engine runs again.
  void clear_bad_access() { bad_access_.clear(); }
  // For the engine's hook on unmapped and protected accesses.
  static bool invalid_memory_hook(uc_struct* uc, int type, std::uint64_t address, int size, std::int64_t value,
                                  void* self);

  bool locked_up() const { return locked_up_; }
  const std::vector<CpuFault>& faults() const { return faults_; }
  int active_exception() const;  // IPSR: 0 in thread mode
  bool primask() const;
  chips::cortex_m::Masks masks() const;

 private:
  // The handler of `exception` starts with `exc_return` in LR, `cycles` after
  // the frame is there (entry or tail-chain), plus the wait for its first fetch.
  void enter(int exception, std::uint32_t exc_return, std::uint32_t cycles);
  // Cycles from the start of an entry of `exception` (or a tail-chain, with
  // `cycles` for the stacking) to its handler's first instruction.
  std::uint32_t entry_cycles(int exception, std::uint32_t cycles) const;
  void charge_active_exception() {
    parts_.profile.charge(parts_.scs.nvic().running(), parts_.clock.instructions(), parts_.clock.cycles());
  }
  void record_fault(std::uint32_t pc, const std::string& what, int taken_as) {
    faults_.push_back({parts_.clock.now(), parts_.clock.instructions(), pc, what, taken_as});
  }

  ExceptionUnitParts parts_;

  // The EXC_RETURN of each active exception, innermost last.
  std::vector<std::uint32_t> exc_returns_;
  std::vector<CpuFault> faults_;
  bool locked_up_ = false;
  // The access the engine's memory hook last refused ("" for none).
  std::string bad_access_;
  std::uint32_t bad_access_address_ = 0;
};

}  // namespace emu
