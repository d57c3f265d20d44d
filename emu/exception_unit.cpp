#include "emu/exception_unit.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/hex_text.hpp"

namespace emu {
namespace {

using chips::cortex_m::Scb;

// Engine interrupt numbers of the CPU exceptions that are faults on the core.
constexpr std::uint32_t kEngineUndefined = 1;
constexpr std::uint32_t kEnginePrefetchAbort = 3;
constexpr std::uint32_t kEngineDataAbort = 4;
constexpr std::uint32_t kEngineBreakpoint = 7;
constexpr std::uint32_t kEngineNoCoprocessor = 17;
constexpr std::uint32_t kEngineInvalidState = 18;
constexpr std::uint32_t kEngineUnaligned = 22;

// The fault each CPU exception of the engine is on the core: the
// configurable fault it raises (0: HardFault) with its CFSR bit.
struct EngineFault {
  std::uint32_t engine;
  const char* what;
  int configurable;
  std::uint32_t cfsr_bits;
};
constexpr std::array<EngineFault, 7> kEngineFaults{{
    {kEngineUndefined, "undefined instruction", kUsageFault, Scb::kCfsrUndefInstr},
    {kEngineNoCoprocessor, "coprocessor instruction with the coprocessor disabled", kUsageFault, Scb::kCfsrNoCp},
    {kEngineInvalidState, "execution in ARM state (Thumb bit clear)", kUsageFault, Scb::kCfsrInvState},
    {kEngineUnaligned, "unaligned access", kUsageFault, Scb::kCfsrUnaligned},
    {kEnginePrefetchAbort, "instruction fetch fault", kBusFault, Scb::kCfsrIbusErr},
    {kEngineDataAbort, "data access fault", kBusFault, Scb::kCfsrPreciseErr},
    {kEngineBreakpoint, "BKPT without a debugger", 0, 0},
}};

// What each kind of bad access the engine reports is, in words.
struct MemoryFault {
  int type;
  const char* what;
};
constexpr std::array<MemoryFault, 5> kMemoryFaults{{
    {UC_MEM_READ_UNMAPPED, "read of unmapped address "},
    {UC_MEM_WRITE_UNMAPPED, "write to unmapped address "},
    {UC_MEM_FETCH_UNMAPPED, "instruction fetch from unmapped address "},
    {UC_MEM_WRITE_PROT, "write to read-only memory at "},
    {UC_MEM_FETCH_PROT, "instruction fetch from non-executable address "},
}};

constexpr std::uint32_t kControlSpSel = 1u << 1;
constexpr std::uint32_t kControlFpca = 1u << 2;

// xPSR fields: the exception number (IPSR), the stack realignment bit of a
// stacked xPSR, the Thumb bit and the IT state (EPSR.IT[1:0] in bits 26:25,
// IT[7:2] in bits 15:10).
constexpr std::uint32_t kXpsrException = 0x1FFu;
constexpr std::uint32_t kXpsrRealigned = 1u << 9;
constexpr std::uint32_t kXpsrThumb = 1u << 24;
constexpr std::uint32_t kXpsrIt = (3u << 25) | (0x3Fu << 10);

constexpr std::array<int, 8> kStackedCoreRegisters{UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                                                   UC_ARM_REG_R12, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR};

using base::hex_word;

}  // namespace

ExceptionUnit::ExceptionUnit(const ExceptionUnitParts& parts) : parts_(parts) {}

void ExceptionUnit::reset() {
  exc_returns_.clear();
  locked_up_ = false;
  faults_.clear();
}

std::uint32_t ExceptionUnit::take_reset() {
  // General registers, CONTROL, masks and xPSR to their reset values.
  for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r) parts_.engine.set_reg(r, 0);
  parts_.engine.set_reg(UC_ARM_REG_PRIMASK, 0);
  parts_.engine.set_reg(UC_ARM_REG_BASEPRI, 0);
  parts_.engine.set_reg(UC_ARM_REG_FAULTMASK, 0);
  parts_.engine.set_reg(UC_ARM_REG_CONTROL, 0);
  parts_.engine.set_reg(UC_ARM_REG_PSP, 0);
  if (parts_.config.model == CoreModel::kCortexM4) parts_.engine.set_reg(UC_ARM_REG_FPSCR, 0);
  // xPSR: flags clear, no IT block (a reset inside one must not leave its
  // state to the reset handler), thread mode, Thumb.
  parts_.engine.set_reg(UC_ARM_REG_XPSR, kXpsrThumb);
  parts_.engine.set_reg(UC_ARM_REG_IPSR, 0);
  parts_.engine.refresh_handler_mode();
  parts_.engine.set_reg(UC_ARM_REG_LR, 0xFFFF'FFFFu);  // LR is unknown after reset

  // The vector table sits at 0 after reset (the flash alias).
  const std::uint32_t sp = parts_.memory.read_word(0);
  const std::uint32_t entry = parts_.memory.read_word(4);
  parts_.engine.set_reg(UC_ARM_REG_MSP, sp);
  parts_.engine.set_reg(UC_ARM_REG_SP, sp);
  const std::uint32_t pc = entry & ~1u;
  // Bit 0 set: inside the engine a PC write also selects the instruction set.
  parts_.engine.set_reg(UC_ARM_REG_PC, pc | 1u);
  if ((entry & 1u) == 0) {
    // Reset into ARM state: the first instruction raises an INVSTATE UsageFault.
    raise_fault("reset vector " + hex_word(entry) + " without the Thumb bit", pc, kUsageFault, Scb::kCfsrInvState);
  }
  return pc;
}

// ---------------------------------------------------------------- entry --

void ExceptionUnit::take(int exception, std::uint32_t return_address) {
  std::array<std::uint32_t, 8> frame{};
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = parts_.engine.reg(kStackedCoreRegisters[i]);
  frame[6] = return_address & ~1u;
  // xPSR as the engine holds it carries the IT state of an interrupted IT
  // block (EPSR.IT), which the frame keeps for the return.
  frame[7] |= kXpsrThumb;  // EPSR.T: the core only executes Thumb code
  const std::uint32_t control = parts_.engine.reg(UC_ARM_REG_CONTROL);
  const bool thread = parts_.engine.reg(UC_ARM_REG_IPSR) == 0;
  if (thread && (control & kControlSpSel) != 0)
    parts_.notes.add(parts_.clock.now(),
                     "exception entry from the process stack is not modelled; using the main stack");
  const bool fp_frame = parts_.config.model == CoreModel::kCortexM4 && (control & kControlFpca) != 0;
  const std::uint32_t frame_size = fp_frame ? 0x68 : 0x20;
  const std::uint32_t sp = parts_.engine.reg(UC_ARM_REG_MSP);
  const bool align8 = (parts_.scs.scb().ccr() & Scb::kCcrStkAlign) != 0;
  std::uint32_t frame_ptr = sp - frame_size;
  const bool realigned = align8 && (frame_ptr & 4u) != 0;
  if (realigned) frame_ptr &= ~7u;
  frame[7] = (frame[7] & ~kXpsrRealigned) | (realigned ? kXpsrRealigned : 0u);
  uc_err err = uc_mem_write(parts_.engine.uc(), frame_ptr, frame.data(), sizeof frame);
  if (fp_frame && err == UC_ERR_OK) {
    std::array<std::uint32_t, 18> fp{};
    for (int s = 0; s < 16; ++s) fp[static_cast<std::size_t>(s)] = parts_.engine.reg(UC_ARM_REG_S0 + s);
    fp[16] = parts_.engine.reg(UC_ARM_REG_FPSCR);
    err = uc_mem_write(parts_.engine.uc(), frame_ptr + 0x20, fp.data(), sizeof fp);
  }
  if (err != UC_ERR_OK) {
    // A stacking error: the stack pointer left SRAM.
    if (exception == kHardFault || active_exception() == kHardFault) {
      locked_up_ = true;
      record_fault(return_address, "stacking at " + hex_word(frame_ptr) + " failed: lockup", 0);
      return;
    }
    parts_.scs.scb().record_fault(Scb::kCfsrStkErr);
    parts_.scs.scb().force_hard_fault();
    record_fault(return_address, "stacking at " + hex_word(frame_ptr) + " failed", kHardFault);
    exception = kHardFault;
  }
  if (parts_.stack_watch.overflows(frame_ptr))
    parts_.stack_watch.record({parts_.clock.now(), return_address, frame_ptr});
  parts_.engine.set_reg(UC_ARM_REG_MSP, frame_ptr);
  parts_.engine.set_reg(UC_ARM_REG_SP, frame_ptr);
  std::uint32_t exc_return = thread ? 0xFFFF'FFF9u : 0xFFFF'FFF1u;
  if (fp_frame) exc_return &= ~0x10u;

  // Late arrival: an exception that becomes pending before this one's
  // handler starts, and that would pre-empt it, is taken instead with the
  // frame just pushed; this one stays pending and follows by tail-chaining.
  // Between blocks only SysTick's time is known to the cycle, so its wraps
  // during the entry are what can arrive late; whatever else is pending by
  // then counts too.
  const std::uint64_t handler_starts = parts_.clock.cycles() + entry_cycles(exception, kExceptionEntryCycles);
  while (parts_.scs.systick().next_wrap() <= handler_starts) parts_.scs.take_wrap();
  int taken = exception;
  if (const int late = parts_.scs.pending_to_take();
      late != 0 && late != exception && parts_.scs.group_priority(late) < parts_.scs.group_priority(exception)) {
    parts_.scs.nvic().set_pending(exception, true);
    taken = late;
  }
  enter(taken, exc_return, kExceptionEntryCycles);
}

std::uint32_t ExceptionUnit::entry_cycles(int exception, std::uint32_t cycles) const {
  const std::uint32_t handler =
      parts_.memory.read_word(parts_.scs.scb().vtor() + 4u * static_cast<std::uint32_t>(exception)) & ~1u;
  // Stacking runs beside the vector fetch; the handler's first fetch waits for the flash.
  return cycles + parts_.clock.extra_refill_to(handler);
}

void ExceptionUnit::enter(int exception, std::uint32_t exc_return, std::uint32_t cycles) {
  parts_.scs.nvic().set_pending(exception, false);
  parts_.engine.set_reg(UC_ARM_REG_CONTROL, parts_.engine.reg(UC_ARM_REG_CONTROL) & ~(kControlSpSel | kControlFpca));
  // The handler starts outside any IT block: EPSR.IT cleared (the frame
  // holds the interrupted block's state), IPSR the exception.
  parts_.engine.set_reg(UC_ARM_REG_XPSR,
                        (parts_.engine.reg(UC_ARM_REG_XPSR) & ~(kXpsrIt | kXpsrException)) | kXpsrThumb);
  parts_.engine.set_reg(UC_ARM_REG_IPSR, static_cast<std::uint32_t>(exception));
  parts_.engine.refresh_handler_mode();
  parts_.engine.set_reg(UC_ARM_REG_LR, exc_return);
  charge_active_exception();
  parts_.scs.nvic().activate(exception);
  exc_returns_.push_back(exc_return);

  const std::uint32_t vector =
      parts_.memory.read_word(parts_.scs.scb().vtor() + 4u * static_cast<std::uint32_t>(exception));
  const std::uint32_t handler = vector & ~1u;
  parts_.engine.set_reg(UC_ARM_REG_PC, handler);
  parts_.clock.add_cycles(entry_cycles(exception, cycles));
  if ((vector & 1u) == 0) {
    raise_fault("vector " + std::to_string(exception) + " (" + hex_word(vector) + ") without the Thumb bit", handler,
                kUsageFault, Scb::kCfsrInvState);
  }
}

// --------------------------------------------------------------- return --

void ExceptionUnit::exception_return() {
  if (exc_returns_.empty()) {
    raise_fault("exception return in thread mode", parts_.engine.reg(UC_ARM_REG_PC), kUsageFault, Scb::kCfsrInvPc);
    return;
  }
  parts_.scs.advance_systick();  // the wraps during the handler's last block
  charge_active_exception();     // the handler's own time ends with its EXC_RETURN branch
  const int returning = parts_.scs.nvic().running();
  const std::uint32_t exc_return = exc_returns_.back();
  exc_returns_.pop_back();
  parts_.scs.nvic().deactivate();
  if (returning != kNmi) parts_.engine.set_reg(UC_ARM_REG_FAULTMASK, 0);
  // The unstacking (and the wait for it) belongs to the handler that returns.
  const auto charge_returning = [this, returning](std::uint64_t cycles) {
    parts_.clock.add_cycles(cycles);
    parts_.profile.charge_cycles(returning, cycles, parts_.clock.cycles());
  };

  // Tail-chaining: an exception pending now that can pre-empt the context
  // this return goes back to is entered at once, the frame left as it is.
  // One that arrives while the frame is being unstacked abandons the
  // unstacking the same way (SysTick's wraps are the arrivals known then).
  int next = parts_.scs.pending_to_take();
  std::uint64_t arrival = parts_.clock.cycles();
  const std::uint64_t unstacked = parts_.clock.cycles() + kExceptionReturnCycles;
  while (next == 0 && parts_.scs.systick().next_wrap() < unstacked) {
    arrival = parts_.scs.systick().next_wrap();
    if (parts_.scs.take_wrap()) next = parts_.scs.pending_to_take();
  }
  if (next != 0) {
    charge_returning(arrival - parts_.clock.cycles());
    enter(next, exc_return, kTailChainCycles);
    return;
  }
  charge_returning(kExceptionReturnCycles);

  uc_struct* uc = parts_.engine.uc();
  std::uint32_t sp = parts_.engine.reg(UC_ARM_REG_MSP);
  std::array<std::uint32_t, 8> frame{};
  uc_mem_read(uc, sp, frame.data(), sizeof frame);
  const bool fp_frame = (exc_return & 0x10u) == 0;
  if (fp_frame) {
    std::array<std::uint32_t, 18> fp{};
    uc_mem_read(uc, sp + 0x20, fp.data(), sizeof fp);
    for (int s = 0; s < 16; ++s) parts_.engine.set_reg(UC_ARM_REG_S0 + s, fp[static_cast<std::size_t>(s)]);
    parts_.engine.set_reg(UC_ARM_REG_FPSCR, fp[16]);
  }
  sp += fp_frame ? 0x68 : 0x20;
  if ((frame[7] & kXpsrRealigned) != 0) sp += 4;
  parts_.engine.set_reg(UC_ARM_REG_MSP, sp);
  parts_.engine.set_reg(UC_ARM_REG_SP, sp);
  for (std::size_t i = 0; i < 6; ++i) parts_.engine.set_reg(kStackedCoreRegisters[i], frame[i]);
  const std::uint32_t control = parts_.engine.reg(UC_ARM_REG_CONTROL);
  parts_.engine.set_reg(UC_ARM_REG_CONTROL, fp_frame ? (control | kControlFpca) : (control & ~kControlFpca));
  // The flags, and the IT state of an interrupted IT block, which the engine
  // takes from xPSR (its next block is translated under that state).
  parts_.engine.set_reg(UC_ARM_REG_XPSR, frame[7]);
  parts_.engine.set_reg(UC_ARM_REG_IPSR, frame[7] & kXpsrException);
  parts_.engine.refresh_handler_mode();
  const std::uint32_t target = frame[6] & ~1u;
  parts_.engine.set_reg(UC_ARM_REG_PC, target);
  parts_.clock.add_cycles(parts_.clock.extra_refill_to(target));
  if ((frame[7] & kXpsrThumb) == 0)
    raise_fault("exception return to ARM state (stacked T bit clear)", target, kUsageFault, Scb::kCfsrInvState);
}

// --------------------------------------------------------------- faults --

void ExceptionUnit::raise_fault(const std::string& what, std::uint32_t pc, int configurable, std::uint32_t cfsr_bits) {
  Scb& scb = parts_.scs.scb();
  scb.record_fault(cfsr_bits);
  int target = kHardFault;
  if (scb.fault_enabled(configurable) && parts_.scs.group_priority(configurable) < parts_.scs.execution_priority())
    target = configurable;
  if (target == kHardFault) scb.force_hard_fault();
  if (parts_.scs.execution_priority() <= -1) {
    // A fault at HardFault or NMI priority: the core locks up.
    locked_up_ = true;
    record_fault(pc, what + ": lockup", 0);
    return;
  }
  record_fault(pc, what, target);
  take(target, pc);
}

void ExceptionUnit::svc(std::uint32_t pc) {
  // SVC is synchronous: taken now, or a HardFault when it cannot pre-empt.
  if (parts_.scs.group_priority(kSvCall) < parts_.scs.execution_priority()) {
    take(kSvCall, pc);
  } else {
    raise_fault("SVC with SVCall unable to pre-empt", pc, 0, 0);
  }
}

void ExceptionUnit::cpu_exception(std::uint32_t engine_number, std::uint32_t pc) {
  const auto* fault = std::find_if(kEngineFaults.begin(), kEngineFaults.end(),
                                   [engine_number](const EngineFault& f) { return f.engine == engine_number; });
  if (fault != kEngineFaults.end()) {
    raise_fault(fault->what, pc, fault->configurable, fault->cfsr_bits);
  } else {
    raise_fault("CPU exception " + std::to_string(engine_number), pc, kUsageFault, Scb::kCfsrInvPc);
  }
}

bool ExceptionUnit::engine_error(int err, std::uint32_t pc, std::string* what) {
  *what = bad_access_;
  if (what->empty()) {
    *what = err == UC_ERR_INSN_INVALID ? "undefined instruction"
                                       : std::string("engine error: ") + uc_strerror(static_cast<uc_err>(err));
  }
  if (err == UC_ERR_INSN_INVALID) {
    raise_fault(*what, pc, kUsageFault, Scb::kCfsrUndefInstr);
  } else if (err == UC_ERR_FETCH_UNMAPPED || err == UC_ERR_FETCH_PROT) {
    raise_fault(*what, pc, kBusFault, Scb::kCfsrIbusErr);
  } else if (!bad_access_.empty()) {
    parts_.scs.scb().set_bfar(bad_access_address_);
    raise_fault(*what, pc, kBusFault, Scb::kCfsrPreciseErr | Scb::kCfsrBfarValid);
  } else {
    return false;
  }
  return true;
}

bool ExceptionUnit::invalid_memory_hook(uc_struct*, int type, std::uint64_t address, int, std::int64_t, void* opaque) {
  auto& self = *static_cast<ExceptionUnit*>(opaque);
  const auto a = static_cast<std::uint32_t>(address);
  self.bad_access_address_ = a;
  const auto* fault =
      std::find_if(kMemoryFaults.begin(), kMemoryFaults.end(), [type](const MemoryFault& f) { return f.type == type; });
  self.bad_access_ = (fault != kMemoryFaults.end() ? fault->what : "bus error at ") + hex_word(a);
  return false;
}

// ------------------------------------------------------------ registers --

int ExceptionUnit::active_exception() const { return static_cast<int>(parts_.engine.reg(UC_ARM_REG_IPSR) & 0x1FFu); }

bool ExceptionUnit::primask() const { return (parts_.engine.reg(UC_ARM_REG_PRIMASK) & 1u) != 0; }

chips::cortex_m::Masks ExceptionUnit::masks() const {
  return {.primask = (parts_.engine.reg(UC_ARM_REG_PRIMASK) & 1u) != 0,
          .faultmask = (parts_.engine.reg(UC_ARM_REG_FAULTMASK) & 1u) != 0,
          .basepri = static_cast<std::uint8_t>(parts_.engine.reg(UC_ARM_REG_BASEPRI) & 0xFFu)};
}

}  // namespace emu
