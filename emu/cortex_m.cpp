#include "emu/cortex_m.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>

#include "emu/engine_store_path.hpp"
#include "sim/core/enum_names.hpp"

namespace emu {
namespace {

// Engine interrupt numbers that are no CPU fault.
constexpr std::uint32_t kEngineSvc = 2;
constexpr std::uint32_t kEngineExceptionExit = 8;

// WFI, the instruction before the PC where the engine returns on its own.
constexpr std::uint16_t kWfi = 0xBF30u;

}  // namespace

const char* to_string(StopReason reason) {
  static constexpr auto kNames =
      sim::enum_names<StopReason::kEngineError>("time", "condition", "lockup", "reset request", "engine error");
  return kNames(reason);
}

CortexM::CortexM(const CoreConfig& config)
    : config_(config),
      engine_(config.model),
      scs_(*this, config_, config.model == CoreModel::kCortexM4, config.priority_bits),
      actions_(engine_, config_),
      profile_(scs_.nvic().exceptions()),
      clock_(engine_, config_, actions_),
      memory_(engine_, config_, scs_, clock_),
      // NOLINTNEXTLINE(bugprone-throw-keyword-missing): the core's exception unit, no C++ exception
      exceptions_({engine_, config_, scs_, memory_, clock_, profile_, stack_watch_, notes_}) {
  uc_struct* uc = engine_.uc();
  uc_hook hook{};
  Engine::check(uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&CortexM::block_hook), this, 1, 0),
                "block hook");
  Engine::check(uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&CortexM::interrupt_hook), this, 1, 0),
                "interrupt hook");
  Engine::check(uc_hook_add(uc, &hook, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT,
                            reinterpret_cast<void*>(&ExceptionUnit::invalid_memory_hook), &exceptions_, 1, 0),
                "memory fault hook");
  if (!engine_store_path_lightened()) note("the engine is not Unicorn 2.0.1: its own store path runs");
}

bool CortexM::load(const ElfImage& image, std::string* error) {
  if (!memory_.load(image, error)) return false;
  clock_.forget_blocks();
  return true;
}

CortexM::PaintedStack CortexM::load_and_paint(const ElfImage& image) {
  std::string error;
  clear_sram();
  load(image, &error);
  PaintedStack stack;
  stack.top = read_word(config_.flash_base);
  stack.bottom = image.end_of_sections_in(config_.sram_base, config_.sram_size, "stack");
  paint(stack.bottom, stack.top, kStackPaint);
  watch_stack(stack.bottom);
  return stack;
}

void CortexM::reset() {
  scs_.reset();
  exceptions_.reset();
  profile_.reset();
  clock_.reset();
  checkpoint_ = false;
  reset_requested_ = false;
  if (fp_guard_ != 0) {
    // The block cut short at the guard must not outlive it.
    uc_ctl_remove_cache(engine_.uc(), fp_guard_block_, fp_guard_ + 4);
    fp_guard_ = 0;
  }
  // Nothing of a block that was running is counted after the reset. Called
  // from inside the engine (the debugger's reset), the PC written below does
  // not stop it: the engine drops a stop request made in the same hook and
  // runs on at the new PC (after the rest of an IT block it was in). The
  // next block hook stops it, and the run loop starts again from the reset
  // vector with its own state anew.
  reset_in_engine_ = in_engine_;
  mask_may_change_ = false;
  stop_at_ = 0;
  stack_watch_.reset();
  memory_.forget_unmodelled();
  notes_.clear();
  reset_pc_ = exceptions_.take_reset();
}

void CortexM::set_irq_pending(int irq) {
  if (irq < 0 || irq >= config_.irq_lines) return;
  scs_.nvic().set_pending(kFirstIrq + irq, true);
  checkpoint();
}

std::uint32_t CortexM::pc() const { return engine_.reg(UC_ARM_REG_PC); }

// ---------------------------------------------------------- engine hooks --

void CortexM::block_hook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* opaque) {
  auto& self = *static_cast<CortexM*>(opaque);
  const auto a = static_cast<std::uint32_t>(address);
  self.clock_.previous_block_ran(a);
  const bool recheck = self.mask_may_change_ && self.scs_.nvic().any_pending();
  self.mask_may_change_ = false;
  if (self.clock_.cycles() >= self.stop_at_ || recheck) {
    // This block does not run. The engine's PC is not brought up to date
    // between chained blocks, so the block's address is kept here.
    self.stop_engine(a);
    return;
  }
  const BlockClock::BlockInfo& info = self.clock_.block_info(a, size);
  if (info.fp_instruction != 0 && self.config_.model == CoreModel::kCortexM4 && !self.scs_.scb().fpu_enabled() &&
      self.fp_guard_ != info.fp_instruction) {
    // The FPU is not enabled: run up to the FP instruction, then fault. The
    // block is translated anew so that it ends there.
    self.fp_guard_ = info.fp_instruction;
    self.fp_guard_block_ = a;
    uc_ctl_remove_cache(uc, address, address + size);
    self.stop_engine(a);
    return;
  }
  if (info.action_inside != 0) {
    // An action inside the block: give its address an engine code hook and
    // translate the block anew with it.
    self.actions_.hook(info.action_inside);
    self.clock_.forget_blocks();
    uc_ctl_remove_cache(uc, address, address + size);
    self.stop_engine(a);
    return;
  }
  self.clock_.block_starts(a, size, info);
  self.mask_may_change_ = info.changes_mask;
  if (const auto* actions = info.actions_at_start; actions != nullptr) {
    // Last: an action may register more (the vector grows, and `info` is
    // dropped with every block), so it is indexed afresh each time.
    for (std::size_t i = 0; i < actions->size(); ++i) (*actions)[i]();
  }
}

void CortexM::stop_engine(std::uint32_t pc) {
  engine_stop_ = EngineStop::kHook;
  hook_stop_pc_ = pc;
  uc_emu_stop(engine_.uc());
}

void CortexM::interrupt_hook(uc_struct* uc, std::uint32_t number, void* opaque) {
  auto& self = *static_cast<CortexM*>(opaque);
  if (number == kEngineExceptionExit) {
    self.engine_stop_ = EngineStop::kExceptionReturn;
  } else if (number == kEngineSvc) {
    self.engine_stop_ = EngineStop::kSvc;
  } else {
    self.engine_stop_ = EngineStop::kCpuException;
    self.cpu_exception_ = number;
  }
  uc_emu_stop(uc);
}

// ----------------------------------------------------------------- run --

void CortexM::update_stop_at() {
  stop_at_ = std::min(run_end_cycles_, scs_.systick().next_wrap());
  if (checkpoint_ || scs_.pending_to_take() != 0) stop_at_ = 0;
}

StopReason CortexM::run(SimTime until, const std::function<bool()>& condition) {
  uc_struct* uc = engine_.uc();
  for (;;) {
    if (exceptions_.locked_up()) return StopReason::kLockup;
    if (reset_requested_) return StopReason::kResetRequest;
    scs_.advance_systick();
    if (checkpoint_) {
      checkpoint_ = false;
      if (condition && condition()) return StopReason::kCondition;
    }
    if (now() >= until) return StopReason::kTime;
    if (const int exception = scs_.pending_to_take(); exception != 0) {
      exceptions_.take(exception, pc());
      continue;
    }
    // The cycle count at which the run's time is up, at the present clock.
    run_end_cycles_ = clock_.cycles_by(until);
    if (run_end_cycles_ <= clock_.cycles()) run_end_cycles_ = clock_.cycles() + 1;
    update_stop_at();
    if (stop_at_ == 0) stop_at_ = clock_.cycles();  // a checkpoint raised meanwhile: stop at once

    engine_stop_ = EngineStop::kNone;
    exceptions_.clear_bad_access();
    mask_may_change_ = false;
    const std::uint32_t start = pc();
    clock_.run_starts(start);
    const std::uint32_t guard = fp_guard_;
    in_engine_ = true;
    uc_err err = uc_emu_start(uc, start | 1u, guard != 0 ? guard : 0, 0, 0);
    in_engine_ = false;
    if (reset_in_engine_) {
      // Reset from inside the engine: whatever ran after it is not the firmware's.
      reset_in_engine_ = false;
      err = UC_ERR_OK;
      engine_stop_ = EngineStop::kHook;
      hook_stop_pc_ = reset_pc_;
    }
    if (engine_stop_ == EngineStop::kHook) engine_.set_reg(UC_ARM_REG_PC, hook_stop_pc_);
    const std::uint32_t at = pc();
    check_stack(engine_.reg(UC_ARM_REG_SP), at);
    if (engine_stop_ == EngineStop::kHook) {
      clock_.drop_pending_block();  // the block whose hook stopped did not run
    } else {
      clock_.commit_partial_block(at);
    }
    if (err != UC_ERR_OK) {
      std::string what;
      if (!exceptions_.engine_error(err, at, &what)) {
        char where[16];
        std::snprintf(where, sizeof where, "0x%08X", at);
        note("engine stopped: " + what + " at " + where);
        return StopReason::kEngineError;
      }
      continue;
    }
    switch (engine_stop_) {
      case EngineStop::kExceptionReturn:
        exceptions_.exception_return();
        break;
      case EngineStop::kSvc:
        exceptions_.svc(at);
        break;
      case EngineStop::kCpuException:
        exceptions_.cpu_exception(cpu_exception_, at);
        break;
      case EngineStop::kHook:
        break;
      case EngineStop::kNone:
        if (guard != 0 && at == guard) {
          fp_guard_ = 0;
          uc_ctl_remove_cache(uc, fp_guard_block_, guard + 4);  // leave no block cut short at the guard
          if (scs_.scb().fpu_enabled()) break;                  // enabled meanwhile, earlier in the block
          exceptions_.raise_fault("floating-point instruction with CP10/CP11 disabled in CPACR", at, kUsageFault,
                                  chips::cortex_m::Scb::kCfsrNoCp);
        } else if (at >= 2 && engine_.halfword(at - 2) == kWfi) {
          // WFI: sleep until the next event, the run's end at the latest.
          std::uint64_t wake = std::min(scs_.systick().next_wrap(), run_end_cycles_);
          if (scs_.pending_to_take() != 0) wake = clock_.cycles();
          clock_.sleep_until(wake);
        }
        break;
    }
  }
}

}  // namespace emu
