// An emulated Cortex-M3 or Cortex-M4 with its memories, running real Thumb-2
// code on the Unicorn engine. The engine supplies the instruction set only;
// this class supplies the rest of the processor as the ARMv7-M architecture
// defines it: the memory map (flash with its boot alias at address 0, SRAM,
// the peripheral region handed to register models, the system control
// space), exception entry and return with their stack frames (the IT state
// of an interrupted IT block included), tail-chaining and late arrival, and
// the escalation of CPU faults to HardFault. The system control space (SysTick,
// NVIC, SCB) is the model the host simulator uses too
// (sim/chips/cortex_m); this core gives it the cycle count and the masks.
//
// Time: the core counts clock cycles by the cost model of cycle_model.hpp
// (instruction timings, pipeline refills, exception entry and return, and
// the flash wait states the chip's FLASH_ACR holds), and the core clock is
// what the chip's clock tree says it is. Cycle and instruction counts are
// exact at the boundaries of the engine's translation blocks. Register
// models see the time at the start of the block that accesses them.
//
// Accesses to addresses of the peripheral region or the system control
// space that no model covers are answered with zero, ignored when written,
// and reported.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "emu/cycle_model.hpp"
#include "emu/elf_image.hpp"
#include "sim/chips/chip_context.hpp"
#include "sim/chips/cortex_m/system_control.hpp"
#include "sim/chips/part.hpp"
#include "sim/chips/register_block.hpp"
#include "sim/chips/unmodelled_access.hpp"
#include "sim/core/sim_time.hpp"

struct uc_struct;

namespace emu {

using sim::SimTime;
using Peripheral = chips::RegisterBlock;

// What a painted stack holds where it has never been written.
constexpr std::uint32_t kStackPaint = 0xDEADBEEFu;

// Tail-chaining: an exception return that finds a pending exception able to
// pre-empt the context it returns to enters that exception's handler
// directly, leaving the frame on the stack, in 6 cycles instead of a return
// (kExceptionReturnCycles) and an entry (kExceptionEntryCycles).
inline constexpr std::uint32_t kTailChainCycles = 6;

// The part's memories, interrupt lines and identification, and the core's
// model. Left at its defaults: the transmitter's STM32F103xB.
struct CoreConfig : chips::Part {
  CoreConfig() : Part{.flash_size = 128 * 1024, .sram_size = 20 * 1024, .irq_lines = 43, .cpuid = 0x411F'C231u} {}
  CoreConfig(CoreModel core, const chips::Part& part) : Part(part), model(core) {}

  CoreModel model = CoreModel::kCortexM3;
  int priority_bits = 4;  // implemented bits of each priority field
};

// The core of the part a chip model describes, as the model states it.
template <typename ChipModel>
CoreConfig core_config_of(CoreModel model) {
  return CoreConfig(model, ChipModel::kPart);
}

// Exception numbers, as the core's model names them.
using namespace chips::cortex_m::exceptions;

enum class StopReason : std::uint8_t {
  kTime,          // the run reached its end time
  kCondition,     // the stop condition became true at a checkpoint
  kLockup,        // a fault while handling a fault: the core stopped
  kResetRequest,  // the firmware asked for a system reset (AIRCR.SYSRESETREQ)
  kEngineError,   // the engine refused to go on; see notes()
};

const char* to_string(StopReason reason);

// A CPU fault the core raised, with where it happened.
struct CpuFault {
  SimTime at = 0;
  std::uint64_t instructions = 0;
  std::uint32_t pc = 0;
  std::string what;  // "undefined instruction", "read of unmapped address 0x60000000", ...
  int taken_as = 0;  // exception number it escalated to (3 = HardFault), 0 on lockup
};

// The stack pointer below the bottom of the stack the image reserves: the
// stack has run into the data beneath it.
struct StackOverflow {
  SimTime at = 0;
  std::uint32_t pc = 0;  // where the core was (for a check between blocks, the block's start)
  std::uint32_t sp = 0;
};

// An access no register model covers, kept as the host simulator keeps it.
using UnmodelledAccess = chips::UnmodelledAccess;

class CortexM final : public chips::ChipContext, chips::cortex_m::CoreLink {
 public:
  explicit CortexM(const CoreConfig& config);
  ~CortexM();
  CortexM(const CortexM&) = delete;
  CortexM& operator=(const CortexM&) = delete;

  const CoreConfig& config() const { return config_; }

  // --- set-up ----------------------------------------------------------
  // Puts a register block on the peripheral bus (0x40000000 .. 0x5FFFFFFF).
  void attach(Peripheral& peripheral);
  // Copies the image's loadable segments to their load addresses in flash
  // (or SRAM); false with a reason when a segment lies outside both.
  bool load(const ElfImage& image, std::string* error);
  // SRAM as at power-on (all zero here).
  void clear_sram();
  // Fills SRAM words in [from, to) with `pattern` (stack painting).
  void paint(std::uint32_t from, std::uint32_t to, std::uint32_t pattern);
  // Power-on of `image`: SRAM cleared, the image in flash, and the stack it
  // reserves (from the end of its data in SRAM up to its initial stack
  // pointer) painted with kStackPaint and watched for overflow.
  struct PaintedStack {
    std::uint32_t bottom = 0;
    std::uint32_t top = 0;
  };
  PaintedStack load_and_paint(const ElfImage& image);
  // Bytes of `stack` that have been written since it was painted.
  std::uint32_t stack_high_water(const PaintedStack& stack) const;
  // Watches the stack pointer against `bottom`, the lowest address of the
  // stack the image reserves (0: no watch). It is checked where the core
  // stops anyway (each return of the engine, which every peripheral
  // checkpoint causes, and each exception entry, where the frame is pushed),
  // so the watch costs nothing measurable; the first time SP is found below
  // `bottom` is kept until the next reset.
  void watch_stack(std::uint32_t bottom) { stack_watch_bottom_ = bottom; }
  const std::optional<StackOverflow>& stack_overflow() const { return stack_overflow_; }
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
  // instruction there runs). In flash, an address where a translation block
  // starts (a function entry, a return address, a branch target) is served
  // by the block hook; one inside a block gets an engine code hook the first
  // time a block holding it is about to run. The engine walks every code
  // hook on each hooked instruction, so keeping them few keeps it fast.
  void on_execute(std::uint32_t address, std::function<void()> action);

  // --- time ------------------------------------------------------------
  std::uint64_t instructions() const { return instructions_; }
  std::uint64_t cycles() const { return cycles_; }
  // Cycles spent when the instruction at `pc`, in the block being executed,
  // is reached (for hooks at code addresses).
  std::uint64_t cycles_at(std::uint32_t pc) const;
  // Instructions executed when the instruction at `pc`, in the block being
  // executed, is reached (for hooks at code addresses).
  std::uint64_t instructions_at(std::uint32_t pc) const;
  std::uint32_t core_hz() const { return core_hz_; }
  // The clock tree changed the core clock; time keeps its rate per cycle.
  void set_core_hz(std::uint32_t hz);
  // FLASH_ACR changed: fetches from flash wait as `timing` says from now on.
  void set_flash_timing(const FlashTiming& timing) {
    flash_timing_ = timing;
    ++flash_epoch_;  // every block's cost is worked out anew
  }
  const FlashTiming& flash_timing() const { return flash_timing_; }

  // --- interrupts --------------------------------------------------------
  // A peripheral raises its interrupt request (line 0 .. irq_lines-1).
  void set_irq_pending(int irq);
  bool irq_enabled(int irq) const;
  // Priority byte of an exception (as written, low bits not implemented read 0).
  std::uint8_t priority_byte(int exception) const { return scs_.nvic().priority(exception); }
  std::uint32_t priority_grouping() const { return scs_.scb().prigroup(); }
  std::uint64_t exceptions_taken(int exception) const { return scs_.nvic().taken(exception); }
  // Instructions executed while `exception` was the active one (its handler
  // and what it calls, not what pre-empted it), since reset.
  std::uint64_t instructions_in(int exception) const;
  // Core cycles spent the same way.
  std::uint64_t cycles_in(int exception) const;
  int active_exception() const;  // IPSR: 0 in thread mode
  bool primask() const;

  // --- state for reports and tests -------------------------------------
  std::uint32_t reg(int uc_register) const;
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
  // Writes r0..r12 from an on_execute action: the instruction about to run
  // sees the value. Not for PC, SP or the special registers, which the core
  // keeps in step with its exception model itself.
  void set_reg(int uc_register, std::uint32_t value);
  std::uint32_t pc() const;
  std::uint32_t read_word(std::uint32_t address) const;         // flash or SRAM; 0 elsewhere
  void write_word(std::uint32_t address, std::uint32_t value);  // SRAM only
  const chips::cortex_m::SystemControl& system_control() const { return scs_; }
  std::uint32_t systick_load() const { return scs_.systick().load(); }
  std::uint32_t systick_ctrl() const { return scs_.systick().ctrl(); }
  // SysTick period in core cycles (reload + 1, times 8 on the external clock), 0 when stopped.
  std::uint64_t systick_period_cycles() const { return scs_.systick().period_cycles(); }
  std::uint32_t cpacr() const { return scs_.scb().cpacr(); }
  std::uint32_t cfsr() const { return scs_.scb().cfsr(); }
  std::uint32_t hfsr() const { return scs_.scb().hfsr(); }
  std::uint32_t vtor() const { return scs_.scb().vtor(); }
  const std::vector<CpuFault>& faults() const { return faults_; }
  std::vector<UnmodelledAccess> unmodelled_accesses() const;
  // Things the core or a model noticed, stamped with the time.
  const std::vector<std::string>& notes() const { return notes_; }
  void note(const std::string& what) override;

  // --- the chip's register models signal the core ------------------------
  void core_clock_changed(std::uint32_t hz) override { set_core_hz(hz); }
  void flash_timing_changed(const FlashTiming& timing) override { set_flash_timing(timing); }
  void raise_irq(int line) override { set_irq_pending(line); }
  void lower_irq(int line) override {
    if (line >= 0 && line < config_.irq_lines) scs_.nvic().set_pending(kFirstIrq + line, false);
  }

 private:
  void read_registers(const int* uc_registers, std::uint32_t* values, std::size_t count) const;
  // The time from the cycles counted so far at the clock of each stretch.
  SimTime time_now() const override;
  // --- what the system control space asks of the core --------------------
  std::uint64_t cycle_count() const override { return cycles_; }
  std::uint32_t clock_hz() const override { return core_hz_; }
  chips::cortex_m::Masks masks() const override;
  // Enables, pending bits, priorities or SysTick changed: the core stops at
  // the next block and looks again.
  void exceptions_changed() override { checkpoint(); }
  void systick_changed() override { checkpoint(); }
  void system_reset_requested() override {
    reset_requested_ = true;
    checkpoint();
  }

  // The debug server stops the core inside its hooks and reads and writes
  // registers and memory the way the engine and the models hold them.
  friend class GdbServer;
  struct BlockInfo {
    std::uint16_t instructions = 0;
    // Cycles with the flash timing of `epoch` (recomputed when FLASH_ACR
    // changes), entered by falling through and by a taken branch.
    mutable std::uint32_t cycles = 0;
    mutable std::uint32_t cycles_after_branch = 0;
    mutable std::uint32_t epoch = ~0u;
    // Registers that held flash addresses at its entry when it was timed.
    mutable std::uint16_t flash_pointers = 0;
    // on_execute actions at its first instruction, run by the block hook (a
    // node of code_actions_: it stays where it is while actions are added)
    const std::vector<std::function<void()>>* actions_at_start = nullptr;
    std::uint32_t action_inside = 0;   // an action address inside it that has no engine code hook yet
    bool changes_mask = false;         // CPSIE/CPSID or MSR: the execution priority may change
    std::uint32_t fp_instruction = 0;  // address of the first FP instruction, 0 if none
  };
  enum class EngineStop : std::uint8_t { kNone, kHook, kExceptionReturn, kSvc, kCpuException };

  static void block_hook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void interrupt_hook(uc_struct* uc, std::uint32_t number, void* self);
  static bool invalid_memory_hook(uc_struct* uc, int type, std::uint64_t address, int size, std::int64_t value,
                                  void* self);
  static std::uint64_t bus_read(uc_struct* uc, std::uint64_t offset, unsigned size, void* self);
  static void bus_write(uc_struct* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* self);
  static std::uint64_t scs_read(uc_struct* uc, std::uint64_t offset, unsigned size, void* self);
  static void scs_write(uc_struct* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* self);
  static void code_hook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);

  // The block's decoded facts: from a direct-mapped cache on the block hook's
  // path, decoded on a miss.
  const BlockInfo& block_info(std::uint32_t address, std::uint32_t size) {
    const std::uint64_t key = (std::uint64_t{size} << 32) | address;
    BlockSlot& slot = block_slots_[(address >> 1) % kBlockSlots];
    if (slot.key == key) [[likely]]
      return *slot.info;
    return block_info_miss(slot, key);
  }
  struct BlockSlot;
  const BlockInfo& block_info_miss(BlockSlot& slot, std::uint64_t key);
  std::uint16_t count_instructions(std::uint32_t from, std::uint32_t to) const;
  // The cost of the code in [from, to) with the flash timing of now.
  BlockCost cost_of(std::uint32_t from, std::uint32_t to, std::uint16_t flash_pointers) const;
  // R0..R12 that hold flash addresses now, as a mask.
  std::uint16_t flash_pointers() const;
  static std::uint32_t block_cycles(const BlockCost& cost, bool after_branch) {
    return after_branch ? cost.cycles_after_branch : cost.cycles;
  }
  bool in_flash(std::uint32_t address) const;
  std::uint16_t halfword(std::uint32_t address) const;
  void commit_partial_block(std::uint32_t pc);
  void engine_check(int err, const char* what);
  void check_stack(std::uint32_t sp, std::uint32_t pc) {
    if (sp < stack_watch_bottom_ && !stack_overflow_) stack_overflow_ = StackOverflow{now(), pc, sp};
  }
  std::uint32_t stack_watch_bottom_ = 0;
  std::optional<StackOverflow> stack_overflow_;

  // Exceptions.
  void take(int exception, std::uint32_t return_address);
  // The handler of `exception` starts with `exc_return` in LR, `cycles` after
  // the frame is there (entry or tail-chain), plus the wait for its first fetch.
  void enter(int exception, std::uint32_t exc_return, std::uint32_t cycles);
  void exception_return();
  // Cycles from the start of an entry of `exception` (or a tail-chain, with
  // `cycles` for the stacking) to its handler's first instruction.
  std::uint32_t entry_cycles(int exception, std::uint32_t cycles) const;
  void raise_fault(const std::string& what, std::uint32_t pc, int configurable, std::uint32_t cfsr_bits);
  void refresh_handler_mode();
  void charge_active_exception();

  void update_stop_at();

  // The system control space at bus `address` (word-aligned), as the
  // firmware and the debugger reach it; what no register covers is reported.
  std::uint32_t scs_read_register(std::uint32_t address);
  void scs_write_lanes(std::uint32_t address, std::uint32_t value, std::uint32_t lanes);
  void scs_write_register(std::uint32_t address, std::uint32_t value) { scs_write_lanes(address, value, ~0u); }
  void report_unmodelled(std::uint32_t address, bool write);
  Peripheral* find_peripheral(std::uint32_t address);

  CoreConfig config_;
  uc_struct* uc_ = nullptr;
  std::vector<std::uint8_t> flash_;
  std::vector<std::uint8_t> sram_;
  std::vector<Peripheral*> peripherals_;
  Peripheral* last_peripheral_ = nullptr;
  std::unordered_map<std::uint64_t, BlockInfo> blocks_;
  // Direct-mapped cache in front of blocks_: the block hook runs for every
  // block executed, and a hash lookup there shows in the profile.
  struct BlockSlot {
    std::uint64_t key = ~std::uint64_t{0};
    const BlockInfo* info = nullptr;
  };
  static constexpr std::size_t kBlockSlots = 4096;
  std::vector<BlockSlot> block_slots_ = std::vector<BlockSlot>(kBlockSlots);
  std::map<std::uint32_t, std::vector<std::function<void()>>> code_actions_;
  std::vector<std::uint64_t> action_bits_;  // flash halfwords with actions
  std::vector<std::uint32_t> code_hooked_;  // action addresses served by an engine code hook
  bool has_action(std::uint32_t address) const;
  bool code_hooked(std::uint32_t address) const;
  void forget_blocks();

  // Time.
  std::uint64_t instructions_ = 0;
  std::uint64_t cycles_ = 0;
  std::uint32_t core_hz_ = 8'000'000;
  FlashTiming flash_timing_;
  std::uint32_t flash_epoch_ = 0;
  SimTime time_base_ = 0;
  std::uint64_t cycles_base_ = 0;     // cycle count when the core clock last changed
  std::uint64_t stop_at_ = 0;         // the block hook stops the engine at this cycle count
  std::uint64_t run_end_cycles_ = 0;  // cycle count at the end of the run's time
  bool checkpoint_ = false;

  // Block being executed (counted once it completes).
  std::uint32_t pending_block_ = 0;
  std::uint32_t pending_block_size_ = 0;
  std::uint16_t pending_count_ = 0;
  std::uint32_t pending_cycles_ = 0;   // its cost with the flash timing at its start
  bool pending_after_branch_ = false;  // it was entered by a taken branch
  std::uint16_t pending_flash_pointers_ = 0;
  std::uint32_t branch_target_ = 0;  // where the last taken branch went, until a block there runs
  bool mask_may_change_ = false;
  std::uint32_t fp_guard_ = 0;  // run up to this FP instruction, then fault
  std::uint32_t fp_guard_block_ = 0;
  EngineStop engine_stop_ = EngineStop::kNone;
  std::uint32_t hook_stop_pc_ = 0;
  std::uint32_t cpu_exception_ = 0;
  std::string memory_fault_;
  std::uint32_t memory_fault_address_ = 0;
  bool memory_fault_write_ = false;
  bool locked_up_ = false;
  bool reset_requested_ = false;
  bool in_engine_ = false;        // inside uc_emu_start: hooks and what they call
  bool reset_in_engine_ = false;  // reset() was called from a hook (the debugger's reset)
  std::uint32_t reset_pc_ = 0;    // where reset() left the core

  // SysTick, NVIC and SCB; the core keeps what an exception entry left it:
  // the EXC_RETURN of each active exception, innermost last.
  chips::cortex_m::SystemControl scs_;
  std::vector<std::uint32_t> exc_returns_;
  std::vector<std::uint64_t> handler_instructions_;
  std::vector<std::uint64_t> handler_cycles_;
  std::uint64_t handler_mark_ = 0;  // instruction count when the active exception last changed
  std::uint64_t handler_cycle_mark_ = 0;

  std::vector<CpuFault> faults_;
  std::map<std::pair<std::uint32_t, bool>, UnmodelledAccess> unmodelled_;
  std::vector<std::string> notes_;
  std::vector<std::uint64_t> code_hooks_;
};

}  // namespace emu
