// An emulated Cortex-M3 or Cortex-M4 with its memories, running real Thumb-2
// code on the Unicorn engine. The engine supplies the instruction set only;
// this class supplies the rest of the processor as the ARMv7-M architecture
// defines it, composed of parts a reader can take one at a time:
//   - engine.hpp          the engine and its registers;
//   - memory_map.hpp      flash with its boot alias, SRAM, the peripheral
//                         region handed to register models, the system
//                         control space; images loaded and stacks painted;
//   - exception_unit.hpp  reset, exception entry and return with their
//                         frames, tail-chaining, late arrival, CPU faults
//                         escalated to HardFault, lockup;
//   - block_clock.hpp     instructions and cycles per translation block;
//   - probes.hpp          actions at code addresses, each handler's time,
//                         the stack watch, notes;
//   - debug_port.hpp      what a debugger reaches (gdb_server.hpp uses it).
// This class drives the engine: it runs it until the time is up, stops it at
// every block where an exception is due or a checkpoint asks, and hands
// each stop to the part it concerns. The system control space (SysTick,
// NVIC, SCB) is the model the host simulator uses too (sim/chips/cortex_m);
// this core gives it the cycle count and the masks.
//
// Time is counted per translation block of the engine (block_clock.hpp) at
// the core clock the chip's clock tree sets; register models see the time at
// the start of the block that accesses them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emu/block_clock.hpp"
#include "emu/core_config.hpp"
#include "emu/cycle_model.hpp"
#include "emu/elf_image.hpp"
#include "emu/engine.hpp"
#include "emu/exception_unit.hpp"
#include "emu/memory_map.hpp"
#include "emu/probes.hpp"
#include "sim/chips/chip_context.hpp"
#include "sim/chips/cortex_m/system_control.hpp"
#include "sim/core/sim_time.hpp"

namespace emu {

enum class StopReason : std::uint8_t {
  kTime,          // the run reached its end time
  kCondition,     // the stop condition became true at a checkpoint
  kLockup,        // a fault while handling a fault: the core stopped
  kResetRequest,  // the firmware asked for a system reset (AIRCR.SYSRESETREQ)
  kEngineError,   // the engine refused to go on; see notes()
};

const char* to_string(StopReason reason);

class CortexM final : public chips::ChipContext, chips::cortex_m::CoreLink {
 public:
  explicit CortexM(const CoreConfig& config);
  ~CortexM() = default;
  CortexM(const CortexM&) = delete;
  CortexM& operator=(const CortexM&) = delete;

  const CoreConfig& config() const { return config_; }

  // --- set-up ----------------------------------------------------------
  // Puts a register block on the peripheral bus (0x40000000 .. 0x5FFFFFFF).
  void attach(Peripheral& peripheral) { memory_.attach(peripheral); }
  // Copies the image's loadable segments to their load addresses in flash
  // (or SRAM); false with a reason when a segment lies outside both.
  bool load(const ElfImage& image, std::string* error);
  // SRAM as at power-on (all zero here).
  void clear_sram() { memory_.clear_sram(); }
  // Fills SRAM words in [from, to) with `pattern` (stack painting).
  void paint(std::uint32_t from, std::uint32_t to, std::uint32_t pattern) { memory_.paint(from, to, pattern); }
  // Power-on of `image`: SRAM cleared, the image in flash, and the stack it
  // reserves (from the end of its data in SRAM up to its initial stack
  // pointer) painted with kStackPaint and watched for overflow.
  using PaintedStack = emu::PaintedStack;
  PaintedStack load_and_paint(const ElfImage& image);
  // Bytes of `stack` that have been written since it was painted.
  std::uint32_t stack_high_water(const PaintedStack& stack) const { return memory_.stack_high_water(stack); }
  // Watches the stack pointer against `bottom`, the lowest address of the
  // stack the image reserves (0: no watch), at no measurable cost: see StackWatch.
  void watch_stack(std::uint32_t bottom) { stack_watch_.watch(bottom); }
  const std::optional<StackOverflow>& stack_overflow() const { return stack_watch_.overflow(); }
  // Power-on reset of the core: registers, NVIC, SCB, SysTick, time zero;
  // SP and PC from the vector table at address 0 (the boot alias).
  void reset();

  // --- running ---------------------------------------------------------
  // Runs until simulated time reaches `until`, or until `condition` is true
  // at a checkpoint (see checkpoint()), or the core locks up.
  StopReason run(SimTime until, const std::function<bool()>& condition = {});
  // Register models call this when something a stop condition may look at
  // has changed; the core then stops at the next block and asks.
  void checkpoint() {
    checkpoint_ = true;
    stop_at_ = 0;
  }
  // Calls `action` each time execution reaches `address` (before the
  // instruction there runs); see probes.hpp for what that costs.
  void on_execute(std::uint32_t address, std::function<void()> action) {
    if (actions_.add(address, std::move(action))) clock_.forget_blocks();
  }

  // --- time ------------------------------------------------------------
  std::uint64_t instructions() const { return clock_.instructions(); }
  std::uint64_t cycles() const { return clock_.cycles(); }
  // Cycles spent when the instruction at `pc`, in the block being executed,
  // is reached (for hooks at code addresses).
  std::uint64_t cycles_at(std::uint32_t pc) const { return clock_.cycles_at(pc); }
  // Instructions executed when the instruction at `pc`, in the block being
  // executed, is reached (for hooks at code addresses).
  std::uint64_t instructions_at(std::uint32_t pc) const { return clock_.instructions_at(pc); }
  std::uint32_t core_hz() const { return clock_.core_hz(); }
  // The clock tree changed the core clock; time keeps its rate per cycle.
  void set_core_hz(std::uint32_t hz) {
    if (clock_.set_core_hz(hz)) checkpoint();  // the cycle count at which the run ends moves
  }
  // FLASH_ACR changed: fetches from flash wait as `timing` says from now on.
  void set_flash_timing(const FlashTiming& timing) { clock_.set_flash_timing(timing); }
  const FlashTiming& flash_timing() const { return clock_.flash_timing(); }

  // --- interrupts --------------------------------------------------------
  // A peripheral raises its interrupt request (line 0 .. irq_lines-1).
  void set_irq_pending(int irq);
  bool irq_enabled(int irq) const { return irq >= 0 && scs_.nvic().enabled(kFirstIrq + irq); }
  // Priority byte of an exception (as written, low bits not implemented read 0).
  std::uint8_t priority_byte(int exception) const { return scs_.nvic().priority(exception); }
  std::uint32_t priority_grouping() const { return scs_.scb().prigroup(); }
  std::uint64_t exceptions_taken(int exception) const { return scs_.nvic().taken(exception); }
  // Instructions executed while `exception` was the active one (its handler
  // and what it calls, not what pre-empted it), since reset.
  std::uint64_t instructions_in(int exception) const {
    return profile_.instructions_in(exception, scs_.nvic().running(), clock_.instructions());
  }
  // Core cycles spent the same way.
  std::uint64_t cycles_in(int exception) const {
    return profile_.cycles_in(exception, scs_.nvic().running(), clock_.cycles());
  }
  int active_exception() const { return exceptions_.active_exception(); }  // IPSR: 0 in thread mode
  bool primask() const { return exceptions_.primask(); }

  // --- state for reports and tests -------------------------------------
  std::uint32_t reg(int uc_register) const { return engine_.reg(uc_register); }
  // Several registers in one request to the engine (each request has a cost
  // of its own): values[i] = the register uc_registers[i] names.
  static constexpr std::size_t kMaxRegisterBatch = Engine::kMaxRegisterBatch;
  template <std::size_t N>
  std::array<std::uint32_t, N> regs(const std::array<int, N>& uc_registers) const {
    return engine_.regs(uc_registers);
  }
  // Writes r0..r12 from an on_execute action: the instruction about to run
  // sees the value. Not for PC, SP or the special registers, which the core
  // keeps in step with its exception model itself.
  void set_reg(int uc_register, std::uint32_t value) { engine_.set_reg(uc_register, value); }
  std::uint32_t pc() const;
  std::uint32_t read_word(std::uint32_t address) const {
    return memory_.read_word(address);
  }  // flash or SRAM; 0 elsewhere
  void write_word(std::uint32_t address, std::uint32_t value) { memory_.write_word(address, value); }  // SRAM only
  const chips::cortex_m::SystemControl& system_control() const { return scs_; }
  std::uint32_t systick_load() const { return scs_.systick().load(); }
  std::uint32_t systick_ctrl() const { return scs_.systick().ctrl(); }
  // SysTick period in core cycles (reload + 1, times 8 on the external clock), 0 when stopped.
  std::uint64_t systick_period_cycles() const { return scs_.systick().period_cycles(); }
  std::uint32_t cpacr() const { return scs_.scb().cpacr(); }
  std::uint32_t cfsr() const { return scs_.scb().cfsr(); }
  std::uint32_t hfsr() const { return scs_.scb().hfsr(); }
  std::uint32_t vtor() const { return scs_.scb().vtor(); }
  const std::vector<CpuFault>& faults() const { return exceptions_.faults(); }
  std::vector<UnmodelledAccess> unmodelled_accesses() const { return memory_.unmodelled_accesses(); }
  // Things the core or a model noticed, stamped with the time.
  const std::vector<std::string>& notes() const { return notes_.all(); }
  void note(const std::string& what) override { notes_.add(now(), what); }

  // --- the chip's register models signal the core ------------------------
  void core_clock_changed(std::uint32_t hz) override { set_core_hz(hz); }
  void flash_timing_changed(const FlashTiming& timing) override { set_flash_timing(timing); }
  void raise_irq(int line) override { set_irq_pending(line); }
  void lower_irq(int line) override {
    if (line >= 0 && line < config_.irq_lines) scs_.nvic().set_pending(kFirstIrq + line, false);
  }

 private:
  SimTime time_now() const override { return clock_.now(); }
  // --- what the system control space asks of the core --------------------
  std::uint64_t cycle_count() const override { return clock_.cycles(); }
  std::uint32_t clock_hz() const override { return clock_.core_hz(); }
  chips::cortex_m::Masks masks() const override { return exceptions_.masks(); }
  // Enables, pending bits, priorities or SysTick changed: the core stops at
  // the next block and looks again.
  void exceptions_changed() override { checkpoint(); }
  void systick_changed() override { checkpoint(); }
  void system_reset_requested() override {
    reset_requested_ = true;
    checkpoint();
  }

  // A debugger stops the core inside its hooks and has it go on elsewhere.
  friend class DebugPort;
  enum class EngineStop : std::uint8_t { kNone, kHook, kExceptionReturn, kSvc, kCpuException };

  static void block_hook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void interrupt_hook(uc_struct* uc, std::uint32_t number, void* self);
  // Stops the engine in a hook; the run goes on at `pc`.
  void stop_engine(std::uint32_t pc);
  void update_stop_at();
  void check_stack(std::uint32_t sp, std::uint32_t pc) {
    if (stack_watch_.overflows(sp)) stack_watch_.record({now(), pc, sp});
  }

  // The parts, each built on those before it.
  CoreConfig config_;
  Engine engine_;
  chips::cortex_m::SystemControl scs_;
  CodeActions actions_;
  HandlerProfile profile_;
  StackWatch stack_watch_;
  Notes notes_;
  BlockClock clock_;
  MemoryMap memory_;
  ExceptionUnit exceptions_;

  // The run.
  std::uint64_t stop_at_ = 0;         // the block hook stops the engine at this cycle count
  std::uint64_t run_end_cycles_ = 0;  // cycle count at the end of the run's time
  bool checkpoint_ = false;
  bool mask_may_change_ = false;  // the block being executed may change the execution priority
  std::uint32_t fp_guard_ = 0;    // run up to this FP instruction, then fault
  std::uint32_t fp_guard_block_ = 0;
  EngineStop engine_stop_ = EngineStop::kNone;
  std::uint32_t hook_stop_pc_ = 0;
  std::uint32_t cpu_exception_ = 0;
  bool reset_requested_ = false;
  bool in_engine_ = false;        // inside uc_emu_start: hooks and what they call
  bool reset_in_engine_ = false;  // reset() was called from a hook (the debugger's reset)
  std::uint32_t reset_pc_ = 0;    // where reset() left the core
};

}  // namespace emu
