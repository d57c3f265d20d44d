#include "emu/cortex_m.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "emu/engine_store_path.hpp"
#include "sim/core/enum_names.hpp"

namespace emu {
namespace {

constexpr std::uint32_t kPeripheralBase = 0x4000'0000;
constexpr std::uint32_t kPeripheralSize = 0x0010'0000;  // APB1, APB2 and AHB of both parts
constexpr std::uint32_t kPpbBase = 0xE000'0000;
constexpr std::uint32_t kPpbSize = 0x0010'0000;

// Engine interrupt numbers (the CPU exceptions the engine reports).
constexpr std::uint32_t kEngineUndefined = 1;
constexpr std::uint32_t kEngineSvc = 2;
constexpr std::uint32_t kEnginePrefetchAbort = 3;
constexpr std::uint32_t kEngineDataAbort = 4;
constexpr std::uint32_t kEngineBreakpoint = 7;
constexpr std::uint32_t kEngineExceptionExit = 8;
constexpr std::uint32_t kEngineNoCoprocessor = 17;
constexpr std::uint32_t kEngineInvalidState = 18;
constexpr std::uint32_t kEngineUnaligned = 22;

using chips::cortex_m::Scb;
using chips::cortex_m::SystemControl;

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

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

const char* to_string(StopReason reason) {
  static constexpr auto kNames =
      sim::enum_names<StopReason::kEngineError>("time", "condition", "lockup", "reset request", "engine error");
  return kNames(reason);
}

CortexM::CortexM(const CoreConfig& config)
    : config_(config),
      flash_(config.flash_size, 0xFF),
      sram_(config.sram_size, 0),
      scs_(*this, config, config.model == CoreModel::kCortexM4, config.priority_bits) {
  engine_check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "uc_open");
  // The model must be set before the first mapping; UC_MODE_MCLASS would force a Cortex-M33.
  engine_check(
      uc_ctl_set_cpu_model(uc_, config.model == CoreModel::kCortexM4 ? UC_CPU_ARM_CORTEX_M4 : UC_CPU_ARM_CORTEX_M3),
      "set CPU model");
  // Flash at its own address and at 0, where the core fetches the vector table after reset.
  engine_check(uc_mem_map_ptr(uc_, config.flash_base, flash_.size(), UC_PROT_READ | UC_PROT_EXEC, flash_.data()),
               "map flash");
  engine_check(uc_mem_map_ptr(uc_, 0, flash_.size(), UC_PROT_READ | UC_PROT_EXEC, flash_.data()), "map boot alias");
  engine_check(uc_mem_map_ptr(uc_, config.sram_base, sram_.size(), UC_PROT_ALL, sram_.data()), "map SRAM");
  engine_check(uc_mmio_map(uc_, kPeripheralBase, kPeripheralSize, &CortexM::bus_read, this, &CortexM::bus_write, this),
               "map peripherals");
  engine_check(uc_mmio_map(uc_, kPpbBase, kPpbSize, &CortexM::scs_read, this, &CortexM::scs_write, this),
               "map system control space");
  uc_hook hook{};
  engine_check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&CortexM::block_hook), this, 1, 0),
               "block hook");
  engine_check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&CortexM::interrupt_hook), this, 1, 0),
               "interrupt hook");
  engine_check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT,
                           reinterpret_cast<void*>(&CortexM::invalid_memory_hook), this, 1, 0),
               "memory fault hook");
  if (!engine_store_path_lightened()) note("the engine is not Unicorn 2.0.1: its own store path runs");
  handler_instructions_.assign(static_cast<std::size_t>(scs_.nvic().exceptions()), 0);
  handler_cycles_.assign(static_cast<std::size_t>(scs_.nvic().exceptions()), 0);
}

CortexM::~CortexM() {
  if (uc_ != nullptr) uc_close(uc_);
}

void CortexM::engine_check(int err, const char* what) {
  if (err != UC_ERR_OK)
    throw std::runtime_error(std::string("Unicorn: ") + what + ": " + uc_strerror(static_cast<uc_err>(err)));
}

void CortexM::attach(Peripheral& peripheral) { peripherals_.push_back(&peripheral); }

bool CortexM::load(const ElfImage& image, std::string* error) {
  for (const auto& segment : image.segments()) {
    const std::uint32_t at = segment.load_address;
    const auto fits = [&](std::uint32_t base, std::size_t size) {
      return at >= base && at - base <= size && size - (at - base) >= segment.bytes.size();
    };
    if (fits(config_.flash_base, flash_.size())) {
      std::copy(segment.bytes.begin(), segment.bytes.end(), flash_.begin() + (at - config_.flash_base));
    } else if (fits(config_.sram_base, sram_.size())) {
      std::copy(segment.bytes.begin(), segment.bytes.end(), sram_.begin() + (at - config_.sram_base));
    } else {
      if (error != nullptr)
        *error = "segment at " + hex(at) + " (" + std::to_string(segment.bytes.size()) +
                 " bytes) lies outside flash and SRAM";
      return false;
    }
  }
  blocks_.clear();
  std::fill(block_slots_.begin(), block_slots_.end(), BlockSlot{});
  return true;
}

void CortexM::clear_sram() { std::fill(sram_.begin(), sram_.end(), 0); }

void CortexM::paint(std::uint32_t from, std::uint32_t to, std::uint32_t pattern) {
  // Only the words inside SRAM, counted in 64 bits: `to` comes from an
  // image's vector table and may lie at the very top of the address space,
  // where a 32-bit `a + 4` wraps and the loop never ends.
  const std::uint64_t begin = std::max<std::uint64_t>(from & ~3u, config_.sram_base);
  const std::uint64_t end = std::min<std::uint64_t>(to, std::uint64_t{config_.sram_base} + sram_.size());
  for (std::uint64_t a = begin; a + 4 <= end; a += 4) std::memcpy(&sram_[a - config_.sram_base], &pattern, 4);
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

std::uint32_t CortexM::stack_high_water(const PaintedStack& stack) const {
  // In 64 bits and within SRAM, as painted: the top comes from the image.
  const std::uint64_t end = std::min<std::uint64_t>(stack.top, std::uint64_t{config_.sram_base} + config_.sram_size);
  for (std::uint64_t a = std::max<std::uint64_t>(stack.bottom & ~3u, config_.sram_base); a + 4 <= end; a += 4) {
    if (read_word(static_cast<std::uint32_t>(a)) != kStackPaint) return static_cast<std::uint32_t>(stack.top - a);
  }
  return 0;
}

void CortexM::reset() {
  scs_.reset();
  exc_returns_.clear();
  std::fill(handler_instructions_.begin(), handler_instructions_.end(), 0);
  std::fill(handler_cycles_.begin(), handler_cycles_.end(), 0);
  handler_mark_ = 0;
  handler_cycle_mark_ = 0;
  instructions_ = 0;
  cycles_ = 0;
  cycles_base_ = 0;
  time_base_ = 0;
  checkpoint_ = false;
  locked_up_ = false;
  reset_requested_ = false;
  if (fp_guard_ != 0) {
    // The block cut short at the guard must not outlive it.
    uc_ctl_remove_cache(uc_, fp_guard_block_, fp_guard_ + 4);
    fp_guard_ = 0;
  }
  // Nothing of a block that was running is counted after the reset. Called
  // from inside the engine (the debugger's reset), the PC written below does
  // not stop it: the engine drops a stop request made in the same hook and
  // runs on at the new PC (after the rest of an IT block it was in). The
  // next block hook stops it, and the run loop starts again from the reset
  // vector with its own state anew.
  reset_in_engine_ = in_engine_;
  pending_block_ = 0;
  pending_block_size_ = 0;
  pending_count_ = 0;
  pending_cycles_ = 0;
  mask_may_change_ = false;
  stop_at_ = 0;
  faults_.clear();
  stack_overflow_.reset();
  unmodelled_.clear();
  notes_.clear();

  // General registers, CONTROL, masks and xPSR to their reset values.
  for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r) {
    std::uint32_t zero = 0;
    uc_reg_write(uc_, r, &zero);
  }
  std::uint32_t value = 0;
  uc_reg_write(uc_, UC_ARM_REG_PRIMASK, &value);
  uc_reg_write(uc_, UC_ARM_REG_BASEPRI, &value);
  uc_reg_write(uc_, UC_ARM_REG_FAULTMASK, &value);
  uc_reg_write(uc_, UC_ARM_REG_CONTROL, &value);
  uc_reg_write(uc_, UC_ARM_REG_PSP, &value);
  if (config_.model == CoreModel::kCortexM4) uc_reg_write(uc_, UC_ARM_REG_FPSCR, &value);
  // xPSR: flags clear, no IT block (a reset inside one must not leave its
  // state to the reset handler), thread mode, Thumb.
  value = kXpsrThumb;
  uc_reg_write(uc_, UC_ARM_REG_XPSR, &value);
  value = 0;
  uc_reg_write(uc_, UC_ARM_REG_IPSR, &value);
  refresh_handler_mode();
  value = 0xFFFF'FFFFu;  // LR is unknown after reset
  uc_reg_write(uc_, UC_ARM_REG_LR, &value);

  // The vector table sits at 0 after reset (the flash alias).
  const std::uint32_t sp = read_word(0);
  const std::uint32_t entry = read_word(4);
  uc_reg_write(uc_, UC_ARM_REG_MSP, &sp);
  uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
  const std::uint32_t pc = entry & ~1u;
  reset_pc_ = pc;
  // Bit 0 set: inside the engine a PC write also selects the instruction set.
  const std::uint32_t thumb_pc = pc | 1u;
  uc_reg_write(uc_, UC_ARM_REG_PC, &thumb_pc);
  if ((entry & 1u) == 0) {
    // Reset into ARM state: the first instruction raises an INVSTATE UsageFault.
    raise_fault("reset vector " + hex(entry) + " without the Thumb bit", pc, kUsageFault, Scb::kCfsrInvState);
  }
}

// ---------------------------------------------------------------- time --

SimTime CortexM::time_now() const { return time_base_ + sim::cycles_to_time(cycles_ - cycles_base_, core_hz_); }

void CortexM::set_core_hz(std::uint32_t hz) {
  if (hz == core_hz_ || hz == 0) return;
  time_base_ = now();
  cycles_base_ = cycles_;
  core_hz_ = hz;
  checkpoint();  // the cycle count at which the run ends moves
}

std::uint64_t CortexM::instructions_at(std::uint32_t pc) const {
  if (pc >= pending_block_ && pc < pending_block_ + pending_block_size_)
    return instructions_ + count_instructions(pending_block_, pc);
  return instructions_;
}

std::uint64_t CortexM::cycles_at(std::uint32_t pc) const {
  if (pending_count_ != 0 && pc >= pending_block_ && pc < pending_block_ + pending_block_size_)
    return cycles_ + block_cycles(cost_of(pending_block_, pc, pending_flash_pointers_), pending_after_branch_);
  return cycles_;
}

// -------------------------------------------------------------- blocks --

std::uint16_t CortexM::halfword(std::uint32_t address) const {
  std::uint16_t value = 0;
  uc_mem_read(uc_, address, &value, sizeof value);
  return value;
}

std::uint16_t CortexM::count_instructions(std::uint32_t from, std::uint32_t to) const {
  std::uint16_t count = 0;
  for (std::uint32_t a = from; a < to; ++count) a += is_32bit_thumb(halfword(a)) ? 4 : 2;
  return count;
}

bool CortexM::in_flash(std::uint32_t address) const {
  return address < flash_.size() || address - config_.flash_base < flash_.size();
}

BlockCost CortexM::cost_of(std::uint32_t from, std::uint32_t to, std::uint16_t flash_pointers) const {
  std::vector<std::uint16_t> code((to - from) / 2 + 1);
  for (std::size_t h = 0; h < code.size(); ++h) code[h] = halfword(from + 2 * static_cast<std::uint32_t>(h));
  return block_cost(config_.model, code, to - from,
                    CodePlace{from, in_flash(from) ? &flash_timing_ : nullptr, flash_pointers});
}

std::uint16_t CortexM::flash_pointers() const {
  const auto values = regs(std::array<int, 13>{
      UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,
      UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12});
  std::uint16_t mask = 0;
  for (std::size_t r = 0; r < values.size(); ++r) {
    // At the flash's own address: small numbers would fall in the boot alias.
    if (values[r] - config_.flash_base < flash_.size()) mask |= static_cast<std::uint16_t>(1u << r);
  }
  return mask;
}

const CortexM::BlockInfo& CortexM::block_info_miss(BlockSlot& slot, std::uint64_t key) {
  if (const auto it = blocks_.find(key); it != blocks_.end()) {
    slot = {key, &it->second};
    return it->second;
  }
  const auto address = static_cast<std::uint32_t>(key);
  const auto size = static_cast<std::uint32_t>(key >> 32);
  BlockInfo info;
  if (has_action(address) && !code_hooked(address)) {
    if (const auto it = code_actions_.find(address); it != code_actions_.end()) info.actions_at_start = &it->second;
  }
  for (std::uint32_t h = address + 2; h < address + size && info.action_inside == 0; h += 2) {
    if (has_action(h) && !code_hooked(h)) info.action_inside = h;
  }
  for (std::uint32_t a = address; a < address + size; ++info.instructions) {
    const std::uint16_t first = halfword(a);
    if (is_32bit_thumb(first)) {
      const std::uint16_t second = halfword(a + 2);
      if ((first & 0xFFF0u) == 0xF380u) info.changes_mask = true;  // MSR
      // Coprocessor space with coprocessor 10 or 11: the floating-point unit.
      if ((first & 0xEC00u) == 0xEC00u && ((second >> 9) & 7u) == 5u && info.fp_instruction == 0)
        info.fp_instruction = a;
      a += 4;
    } else {
      if ((first & 0xFFE8u) == 0xB660u) info.changes_mask = true;  // CPSIE / CPSID
      a += 2;
    }
  }
  const BlockInfo& stored = blocks_.emplace(key, info).first->second;
  slot = {key, &stored};
  return stored;
}

void CortexM::commit_partial_block(std::uint32_t pc) {
  if (pending_count_ == 0) return;
  branch_target_ = 0;
  // Stopped inside the block (a fault or SVC): count what ran before pc.
  if (pc >= pending_block_ && pc < pending_block_ + pending_block_size_) {
    instructions_ += count_instructions(pending_block_, pc);
    if (pc > pending_block_)
      cycles_ += block_cycles(cost_of(pending_block_, pc, pending_flash_pointers_), pending_after_branch_);
  } else {
    // The whole block ran. A branch out of it other than an exception
    // return (which pays its own cost) refills the pipeline: the block at
    // its target pays that.
    instructions_ += pending_count_;
    cycles_ += pending_cycles_;
    if (pc != pending_block_ + pending_block_size_ && pc < 0xF000'0000u) branch_target_ = pc;
  }
  pending_count_ = 0;
  pending_cycles_ = 0;
}

void CortexM::block_hook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* opaque) {
  auto& self = *static_cast<CortexM*>(opaque);
  const auto a = static_cast<std::uint32_t>(address);
  // The block before this one has run to its end; when it did not fall
  // through to this one, its last instruction was a taken branch.
  if (self.pending_count_ != 0) {
    self.instructions_ += self.pending_count_;
    self.cycles_ += self.pending_cycles_;
    self.branch_target_ = a != self.pending_block_ + self.pending_block_size_ ? a : 0;
    self.pending_count_ = 0;
  }
  const bool recheck = self.mask_may_change_ && self.scs_.nvic().any_pending();
  self.mask_may_change_ = false;
  if (self.cycles_ >= self.stop_at_ || recheck) {
    // This block does not run. The engine's PC is not brought up to date
    // between chained blocks, so the block's address is kept here.
    self.engine_stop_ = EngineStop::kHook;
    self.hook_stop_pc_ = static_cast<std::uint32_t>(address);
    uc_emu_stop(uc);
    return;
  }
  const BlockInfo& info = self.block_info(a, size);
  if (info.fp_instruction != 0 && self.config_.model == CoreModel::kCortexM4 && !self.scs_.scb().fpu_enabled() &&
      self.fp_guard_ != info.fp_instruction) {
    // The FPU is not enabled: run up to the FP instruction, then fault. The
    // block is translated anew so that it ends there.
    self.fp_guard_ = info.fp_instruction;
    self.fp_guard_block_ = a;
    uc_ctl_remove_cache(uc, address, address + size);
    self.engine_stop_ = EngineStop::kHook;
    self.hook_stop_pc_ = a;
    uc_emu_stop(uc);
    return;
  }
  if (info.action_inside != 0) {
    // An action inside the block: give its address an engine code hook and
    // translate the block anew with it.
    const std::uint32_t inside = info.action_inside;
    uc_hook hook{};
    self.engine_check(
        uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&CortexM::code_hook), &self, inside, inside),
        "code hook");
    self.code_hooked_.push_back(inside);
    self.forget_blocks();
    uc_ctl_remove_cache(uc, address, address + size);
    self.engine_stop_ = EngineStop::kHook;
    self.hook_stop_pc_ = a;
    uc_emu_stop(uc);
    return;
  }
  self.pending_block_ = a;
  self.pending_block_size_ = size;
  self.pending_count_ = info.instructions;
  if (info.epoch != self.flash_epoch_) {
    // First run, or FLASH_ACR changed since the block was timed. Which
    // registers point into flash is taken from this run: a register a block
    // bases its loads on points into the same memory each time.
    info.flash_pointers = self.flash_pointers();
    const BlockCost cost = self.cost_of(a, a + size, info.flash_pointers);
    info.cycles = cost.cycles;
    info.cycles_after_branch = cost.cycles_after_branch;
    info.epoch = self.flash_epoch_;
  }
  // Entered by a taken branch (also when the engine stopped in front of the
  // block after that branch): the block pays the refill and the fetches of
  // its target.
  self.pending_after_branch_ = a == self.branch_target_;
  self.branch_target_ = 0;
  self.pending_cycles_ = self.pending_after_branch_ ? info.cycles_after_branch : info.cycles;
  self.pending_flash_pointers_ = info.flash_pointers;
  self.mask_may_change_ = info.changes_mask;
  if (const auto* actions = info.actions_at_start; actions != nullptr) {
    // Last: an action may register more (the vector grows, and `info` is
    // dropped with every block), so it is indexed afresh each time.
    for (std::size_t i = 0; i < actions->size(); ++i) (*actions)[i]();
  }
}

bool CortexM::has_action(std::uint32_t address) const {
  const std::uint32_t offset = address - config_.flash_base;
  if (offset >= flash_.size()) return false;
  const std::size_t bit = offset / 2;
  return bit / 64 < action_bits_.size() && (action_bits_[bit / 64] >> (bit % 64) & 1u) != 0;
}

bool CortexM::code_hooked(std::uint32_t address) const {
  return std::find(code_hooked_.begin(), code_hooked_.end(), address) != code_hooked_.end();
}

void CortexM::forget_blocks() {
  blocks_.clear();
  std::fill(block_slots_.begin(), block_slots_.end(), BlockSlot{});
}

void CortexM::code_hook(uc_struct*, std::uint64_t address, std::uint32_t, void* opaque) {
  auto& self = *static_cast<CortexM*>(opaque);
  const auto it = self.code_actions_.find(static_cast<std::uint32_t>(address));
  if (it == self.code_actions_.end()) return;
  for (const auto& action : it->second) action();
}

void CortexM::on_execute(std::uint32_t address, std::function<void()> action) {
  address &= ~1u;
  auto& actions = code_actions_[address];
  const bool first = actions.empty();
  actions.push_back(std::move(action));
  if (!first) return;
  const std::uint32_t offset = address - config_.flash_base;
  if (offset < flash_.size()) {
    // Served by the block hook, or given a code hook once a block holding it runs.
    action_bits_.resize((flash_.size() / 2 + 63) / 64, 0);
    action_bits_[offset / 2 / 64] |= std::uint64_t{1} << (offset / 2 % 64);
    forget_blocks();
    return;
  }
  uc_hook hook{};
  engine_check(
      uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&CortexM::code_hook), this, address, address),
      "code hook");
  code_hooked_.push_back(address);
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

bool CortexM::invalid_memory_hook(uc_struct*, int type, std::uint64_t address, int, std::int64_t, void* opaque) {
  auto& self = *static_cast<CortexM*>(opaque);
  const auto a = static_cast<std::uint32_t>(address);
  self.memory_fault_address_ = a;
  self.memory_fault_write_ = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
  const auto* fault =
      std::find_if(kMemoryFaults.begin(), kMemoryFaults.end(), [type](const MemoryFault& f) { return f.type == type; });
  self.memory_fault_ = (fault != kMemoryFaults.end() ? fault->what : "bus error at ") + hex(a);
  return false;
}

// ----------------------------------------------------------------- run --

void CortexM::update_stop_at() {
  stop_at_ = std::min(run_end_cycles_, scs_.systick().next_wrap());
  if (checkpoint_ || scs_.pending_to_take() != 0) stop_at_ = 0;
}

StopReason CortexM::run(SimTime until, const std::function<bool()>& condition) {
  for (;;) {
    if (locked_up_) return StopReason::kLockup;
    if (reset_requested_) return StopReason::kResetRequest;
    scs_.advance_systick();
    if (checkpoint_) {
      checkpoint_ = false;
      if (condition && condition()) return StopReason::kCondition;
    }
    if (now() >= until) return StopReason::kTime;
    if (const int exception = scs_.pending_to_take(); exception != 0) {
      take(exception, pc());
      continue;
    }
    // The cycle count at which the run's time is up, at the present clock.
    run_end_cycles_ = cycles_base_ + sim::cycles_until(until - time_base_, core_hz_);
    if (run_end_cycles_ <= cycles_) run_end_cycles_ = cycles_ + 1;
    update_stop_at();
    if (stop_at_ == 0) stop_at_ = cycles_;  // a checkpoint raised meanwhile: stop at once

    engine_stop_ = EngineStop::kNone;
    memory_fault_.clear();
    pending_count_ = 0;
    pending_cycles_ = 0;
    mask_may_change_ = false;
    const std::uint32_t start = pc();
    // Resuming anywhere but in front of the block a taken branch went to
    // (an exception entry or return, a reset, a debugger's jump) pays its
    // own refill, if any.
    if (start != branch_target_) branch_target_ = 0;
    const std::uint32_t guard = fp_guard_;
    in_engine_ = true;
    uc_err err = uc_emu_start(uc_, start | 1u, guard != 0 ? guard : 0, 0, 0);
    in_engine_ = false;
    if (reset_in_engine_) {
      // Reset from inside the engine: whatever ran after it is not the firmware's.
      reset_in_engine_ = false;
      err = UC_ERR_OK;
      engine_stop_ = EngineStop::kHook;
      hook_stop_pc_ = reset_pc_;
    }
    if (engine_stop_ == EngineStop::kHook) uc_reg_write(uc_, UC_ARM_REG_PC, &hook_stop_pc_);
    const std::uint32_t at = pc();
    check_stack(reg(UC_ARM_REG_SP), at);
    if (engine_stop_ == EngineStop::kHook) {
      pending_count_ = 0;  // the block whose hook stopped did not run
    } else {
      commit_partial_block(at);
    }
    if (err != UC_ERR_OK) {
      std::string what = memory_fault_;
      if (what.empty())
        what = err == UC_ERR_INSN_INVALID ? "undefined instruction" : std::string("engine error: ") + uc_strerror(err);
      const bool fetch = err == UC_ERR_FETCH_UNMAPPED || err == UC_ERR_FETCH_PROT;
      if (err == UC_ERR_INSN_INVALID) {
        raise_fault(what, at, kUsageFault, Scb::kCfsrUndefInstr);
      } else if (fetch) {
        raise_fault(what, at, kBusFault, Scb::kCfsrIbusErr);
      } else if (!memory_fault_.empty()) {
        scs_.scb().set_bfar(memory_fault_address_);
        raise_fault(what, at, kBusFault, Scb::kCfsrPreciseErr | Scb::kCfsrBfarValid);
      } else {
        note("engine stopped: " + what + " at " + hex(at));
        return StopReason::kEngineError;
      }
      continue;
    }
    switch (engine_stop_) {
      case EngineStop::kExceptionReturn:
        exception_return();
        break;
      case EngineStop::kSvc:
        // SVC is synchronous: taken now, or a HardFault when it cannot pre-empt.
        if (scs_.group_priority(kSvCall) < scs_.execution_priority()) {
          take(kSvCall, at);
        } else {
          raise_fault("SVC with SVCall unable to pre-empt", at, 0, 0);
        }
        break;
      case EngineStop::kCpuException: {
        const auto* fault = std::find_if(kEngineFaults.begin(), kEngineFaults.end(),
                                         [this](const EngineFault& f) { return f.engine == cpu_exception_; });
        if (fault != kEngineFaults.end()) {
          raise_fault(fault->what, at, fault->configurable, fault->cfsr_bits);
        } else {
          raise_fault("CPU exception " + std::to_string(cpu_exception_), at, kUsageFault, Scb::kCfsrInvPc);
        }
        break;
      }
      case EngineStop::kHook:
        break;
      case EngineStop::kNone:
        if (guard != 0 && at == guard) {
          fp_guard_ = 0;
          uc_ctl_remove_cache(uc_, fp_guard_block_, guard + 4);  // leave no block cut short at the guard
          if (scs_.scb().fpu_enabled()) break;                   // enabled meanwhile, earlier in the block
          raise_fault("floating-point instruction with CP10/CP11 disabled in CPACR", at, kUsageFault, Scb::kCfsrNoCp);
        } else if (at >= 2 && halfword(at - 2) == 0xBF30u) {
          // WFI: sleep until the next event, the run's end at the latest.
          std::uint64_t wake = std::min(scs_.systick().next_wrap(), run_end_cycles_);
          if (scs_.pending_to_take() != 0) wake = cycles_;
          cycles_ = std::max(cycles_, wake);
        }
        break;
    }
  }
}

// ---------------------------------------------------------- exceptions --

chips::cortex_m::Masks CortexM::masks() const {
  return {.primask = (reg(UC_ARM_REG_PRIMASK) & 1u) != 0,
          .faultmask = (reg(UC_ARM_REG_FAULTMASK) & 1u) != 0,
          .basepri = static_cast<std::uint8_t>(reg(UC_ARM_REG_BASEPRI) & 0xFFu)};
}

void CortexM::refresh_handler_mode() {
  // The engine caches whether the core is in handler mode; rewriting the
  // flags rebuilds that cache after IPSR changed.
  std::uint32_t nzcv = 0;
  uc_reg_read(uc_, UC_ARM_REG_APSR_NZCV, &nzcv);
  uc_reg_write(uc_, UC_ARM_REG_APSR_NZCV, &nzcv);
}

void CortexM::take(int exception, std::uint32_t return_address) {
  std::array<std::uint32_t, 8> frame{};
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = reg(kStackedCoreRegisters[i]);
  frame[6] = return_address & ~1u;
  // xPSR as the engine holds it carries the IT state of an interrupted IT
  // block (EPSR.IT), which the frame keeps for the return.
  frame[7] |= kXpsrThumb;  // EPSR.T: the core only executes Thumb code
  const std::uint32_t control = reg(UC_ARM_REG_CONTROL);
  const bool thread = reg(UC_ARM_REG_IPSR) == 0;
  if (thread && (control & kControlSpSel) != 0)
    note("exception entry from the process stack is not modelled; using the main stack");
  const bool fp_frame = config_.model == CoreModel::kCortexM4 && (control & kControlFpca) != 0;
  const std::uint32_t frame_size = fp_frame ? 0x68 : 0x20;
  std::uint32_t sp = reg(UC_ARM_REG_MSP);
  const bool align8 = (scs_.scb().ccr() & Scb::kCcrStkAlign) != 0;
  std::uint32_t frame_ptr = sp - frame_size;
  const bool realigned = align8 && (frame_ptr & 4u) != 0;
  if (realigned) frame_ptr &= ~7u;
  frame[7] = (frame[7] & ~kXpsrRealigned) | (realigned ? kXpsrRealigned : 0u);
  uc_err err = uc_mem_write(uc_, frame_ptr, frame.data(), sizeof frame);
  if (fp_frame && err == UC_ERR_OK) {
    std::array<std::uint32_t, 18> fp{};
    for (int s = 0; s < 16; ++s) fp[static_cast<std::size_t>(s)] = reg(UC_ARM_REG_S0 + s);
    fp[16] = reg(UC_ARM_REG_FPSCR);
    err = uc_mem_write(uc_, frame_ptr + 0x20, fp.data(), sizeof fp);
  }
  if (err != UC_ERR_OK) {
    // A stacking error: the stack pointer left SRAM.
    if (exception == kHardFault || active_exception() == kHardFault) {
      locked_up_ = true;
      faults_.push_back({now(), instructions_, return_address, "stacking at " + hex(frame_ptr) + " failed: lockup", 0});
      return;
    }
    scs_.scb().record_fault(Scb::kCfsrStkErr);
    scs_.scb().force_hard_fault();
    faults_.push_back({now(), instructions_, return_address, "stacking at " + hex(frame_ptr) + " failed", kHardFault});
    exception = kHardFault;
  }
  check_stack(frame_ptr, return_address);
  uc_reg_write(uc_, UC_ARM_REG_MSP, &frame_ptr);
  uc_reg_write(uc_, UC_ARM_REG_SP, &frame_ptr);
  std::uint32_t exc_return = thread ? 0xFFFF'FFF9u : 0xFFFF'FFF1u;
  if (fp_frame) exc_return &= ~0x10u;

  // Late arrival: an exception that becomes pending before this one's
  // handler starts, and that would pre-empt it, is taken instead with the
  // frame just pushed; this one stays pending and follows by tail-chaining.
  // Between blocks only SysTick's time is known to the cycle, so its wraps
  // during the entry are what can arrive late; whatever else is pending by
  // then counts too.
  const std::uint64_t handler_starts = cycles_ + entry_cycles(exception, kExceptionEntryCycles);
  while (scs_.systick().next_wrap() <= handler_starts) scs_.take_wrap();
  int taken = exception;
  if (const int late = scs_.pending_to_take();
      late != 0 && late != exception && scs_.group_priority(late) < scs_.group_priority(exception)) {
    scs_.nvic().set_pending(exception, true);
    taken = late;
  }
  enter(taken, exc_return, kExceptionEntryCycles);
}

std::uint32_t CortexM::entry_cycles(int exception, std::uint32_t cycles) const {
  const std::uint32_t handler = read_word(scs_.scb().vtor() + 4u * static_cast<std::uint32_t>(exception)) & ~1u;
  // Stacking runs beside the vector fetch; the handler's first fetch waits for the flash.
  return cycles + refill_cycles(flash_timing_, in_flash(handler)) - kPipelineRefill;
}

void CortexM::enter(int exception, std::uint32_t exc_return, std::uint32_t cycles) {
  scs_.nvic().set_pending(exception, false);
  std::uint32_t control = reg(UC_ARM_REG_CONTROL) & ~(kControlSpSel | kControlFpca);
  uc_reg_write(uc_, UC_ARM_REG_CONTROL, &control);
  // The handler starts outside any IT block: EPSR.IT cleared (the frame
  // holds the interrupted block's state), IPSR the exception.
  std::uint32_t xpsr = (reg(UC_ARM_REG_XPSR) & ~(kXpsrIt | kXpsrException)) | kXpsrThumb;
  uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
  std::uint32_t ipsr = static_cast<std::uint32_t>(exception);
  uc_reg_write(uc_, UC_ARM_REG_IPSR, &ipsr);
  refresh_handler_mode();
  uc_reg_write(uc_, UC_ARM_REG_LR, &exc_return);
  charge_active_exception();
  scs_.nvic().activate(exception);
  exc_returns_.push_back(exc_return);

  const std::uint32_t vector = read_word(scs_.scb().vtor() + 4u * static_cast<std::uint32_t>(exception));
  const std::uint32_t handler = vector & ~1u;
  uc_reg_write(uc_, UC_ARM_REG_PC, &handler);
  cycles_ += entry_cycles(exception, cycles);
  if ((vector & 1u) == 0) {
    raise_fault("vector " + std::to_string(exception) + " (" + hex(vector) + ") without the Thumb bit", handler,
                kUsageFault, Scb::kCfsrInvState);
  }
}

void CortexM::exception_return() {
  if (exc_returns_.empty()) {
    raise_fault("exception return in thread mode", pc(), kUsageFault, Scb::kCfsrInvPc);
    return;
  }
  scs_.advance_systick();     // the wraps during the handler's last block
  charge_active_exception();  // the handler's own time ends with its EXC_RETURN branch
  const int returning = scs_.nvic().running();
  const std::uint32_t exc_return = exc_returns_.back();
  exc_returns_.pop_back();
  scs_.nvic().deactivate();
  if (returning != kNmi) {
    std::uint32_t zero = 0;
    uc_reg_write(uc_, UC_ARM_REG_FAULTMASK, &zero);
  }
  // The unstacking (and the wait for it) belongs to the handler that returns.
  const auto charge_returning = [this, returning](std::uint64_t cycles) {
    cycles_ += cycles;
    if (returning > 0) handler_cycles_[static_cast<std::size_t>(returning)] += cycles;
    handler_cycle_mark_ = cycles_;
  };

  // Tail-chaining: an exception pending now that can pre-empt the context
  // this return goes back to is entered at once, the frame left as it is.
  // One that arrives while the frame is being unstacked abandons the
  // unstacking the same way (SysTick's wraps are the arrivals known then).
  int next = scs_.pending_to_take();
  std::uint64_t arrival = cycles_;
  const std::uint64_t unstacked = cycles_ + kExceptionReturnCycles;
  while (next == 0 && scs_.systick().next_wrap() < unstacked) {
    arrival = scs_.systick().next_wrap();
    if (scs_.take_wrap()) next = scs_.pending_to_take();
  }
  if (next != 0) {
    charge_returning(arrival - cycles_);
    enter(next, exc_return, kTailChainCycles);
    return;
  }
  charge_returning(kExceptionReturnCycles);

  std::uint32_t sp = reg(UC_ARM_REG_MSP);
  std::array<std::uint32_t, 8> frame{};
  uc_mem_read(uc_, sp, frame.data(), sizeof frame);
  const bool fp_frame = (exc_return & 0x10u) == 0;
  if (fp_frame) {
    std::array<std::uint32_t, 18> fp{};
    uc_mem_read(uc_, sp + 0x20, fp.data(), sizeof fp);
    for (int s = 0; s < 16; ++s) uc_reg_write(uc_, UC_ARM_REG_S0 + s, &fp[static_cast<std::size_t>(s)]);
    uc_reg_write(uc_, UC_ARM_REG_FPSCR, &fp[16]);
  }
  sp += fp_frame ? 0x68 : 0x20;
  if ((frame[7] & kXpsrRealigned) != 0) sp += 4;
  uc_reg_write(uc_, UC_ARM_REG_MSP, &sp);
  uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
  for (std::size_t i = 0; i < 6; ++i) uc_reg_write(uc_, kStackedCoreRegisters[i], &frame[i]);
  std::uint32_t control = reg(UC_ARM_REG_CONTROL);
  control = fp_frame ? (control | kControlFpca) : (control & ~kControlFpca);
  uc_reg_write(uc_, UC_ARM_REG_CONTROL, &control);
  // The flags, and the IT state of an interrupted IT block, which the engine
  // takes from xPSR (its next block is translated under that state).
  uc_reg_write(uc_, UC_ARM_REG_XPSR, &frame[7]);
  std::uint32_t ipsr = frame[7] & kXpsrException;
  uc_reg_write(uc_, UC_ARM_REG_IPSR, &ipsr);
  refresh_handler_mode();
  const std::uint32_t target = frame[6] & ~1u;
  uc_reg_write(uc_, UC_ARM_REG_PC, &target);
  cycles_ += refill_cycles(flash_timing_, in_flash(target)) - kPipelineRefill;
  if ((frame[7] & kXpsrThumb) == 0)
    raise_fault("exception return to ARM state (stacked T bit clear)", target, kUsageFault, Scb::kCfsrInvState);
}

void CortexM::charge_active_exception() {
  if (const int running = scs_.nvic().running(); running != 0) {
    const auto e = static_cast<std::size_t>(running);
    handler_instructions_[e] += instructions_ - handler_mark_;
    handler_cycles_[e] += cycles_ - handler_cycle_mark_;
  }
  handler_mark_ = instructions_;
  handler_cycle_mark_ = cycles_;
}

void CortexM::raise_fault(const std::string& what, std::uint32_t pc_at, int configurable, std::uint32_t cfsr_bits) {
  Scb& scb = scs_.scb();
  scb.record_fault(cfsr_bits);
  int target = kHardFault;
  if (scb.fault_enabled(configurable) && scs_.group_priority(configurable) < scs_.execution_priority())
    target = configurable;
  if (target == kHardFault) scb.force_hard_fault();
  if (scs_.execution_priority() <= -1) {
    // A fault at HardFault or NMI priority: the core locks up.
    locked_up_ = true;
    faults_.push_back({now(), instructions_, pc_at, what + ": lockup", 0});
    return;
  }
  faults_.push_back({now(), instructions_, pc_at, what, target});
  take(target, pc_at);
}

void CortexM::set_irq_pending(int irq) {
  if (irq < 0 || irq >= config_.irq_lines) return;
  scs_.nvic().set_pending(kFirstIrq + irq, true);
  checkpoint();
}

bool CortexM::irq_enabled(int irq) const { return irq >= 0 && scs_.nvic().enabled(kFirstIrq + irq); }

std::uint64_t CortexM::instructions_in(int exception) const {
  if (exception < 0 || exception >= scs_.nvic().exceptions()) return 0;
  std::uint64_t count = handler_instructions_[static_cast<std::size_t>(exception)];
  if (scs_.nvic().running() == exception) count += instructions_ - handler_mark_;
  return count;
}

std::uint64_t CortexM::cycles_in(int exception) const {
  if (exception < 0 || exception >= scs_.nvic().exceptions()) return 0;
  std::uint64_t count = handler_cycles_[static_cast<std::size_t>(exception)];
  if (scs_.nvic().running() == exception) count += cycles_ - handler_cycle_mark_;
  return count;
}

int CortexM::active_exception() const { return static_cast<int>(reg(UC_ARM_REG_IPSR) & 0x1FFu); }
bool CortexM::primask() const { return (reg(UC_ARM_REG_PRIMASK) & 1u) != 0; }

std::uint32_t CortexM::reg(int uc_register) const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, uc_register, &value);
  return value;
}

void CortexM::read_registers(const int* uc_registers, std::uint32_t* values, std::size_t count) const {
  std::array<void*, kMaxRegisterBatch> out{};
  for (std::size_t i = 0; i < count; ++i) out[i] = &values[i];
  // The engine takes the list as writable though it only reads it.
  uc_reg_read_batch(uc_, const_cast<int*>(uc_registers), out.data(), static_cast<int>(count));
}

void CortexM::set_reg(int uc_register, std::uint32_t value) { uc_reg_write(uc_, uc_register, &value); }

std::uint32_t CortexM::pc() const { return reg(UC_ARM_REG_PC); }

std::uint32_t CortexM::read_word(std::uint32_t address) const {
  std::uint32_t value = 0;
  const auto from = [&](const std::vector<std::uint8_t>& memory, std::uint32_t base) {
    // 64 bits: at the boot alias (base 0) `address + 4` wraps for the last
    // word of the address space.
    if (address >= base && std::uint64_t{address} - base + 4 <= memory.size()) {
      std::memcpy(&value, &memory[address - base], 4);
      return true;
    }
    return false;
  };
  if (!from(flash_, config_.flash_base) && !from(flash_, 0)) from(sram_, config_.sram_base);
  return value;
}

void CortexM::write_word(std::uint32_t address, std::uint32_t value) {
  if (address >= config_.sram_base && std::uint64_t{address} - config_.sram_base + 4 <= sram_.size()) {
    std::memcpy(&sram_[address - config_.sram_base], &value, 4);
  }
}

// ------------------------------------------------------ peripheral bus --

Peripheral* CortexM::find_peripheral(std::uint32_t address) {
  if (last_peripheral_ != nullptr && address - last_peripheral_->base() < last_peripheral_->size())
    return last_peripheral_;
  for (auto* p : peripherals_) {
    if (address - p->base() < p->size()) return last_peripheral_ = p;
  }
  return nullptr;
}

void CortexM::report_unmodelled(std::uint32_t address, bool write) {
  auto& entry = unmodelled_[{address, write}];
  if (entry.count++ == 0) {
    entry.address = address;
    entry.write = write;
    entry.block = pending_block_;
    entry.first_at = now();
  }
}

std::vector<UnmodelledAccess> CortexM::unmodelled_accesses() const {
  std::vector<UnmodelledAccess> out;
  for (const auto& [key, access] : unmodelled_) out.push_back(access);
  return out;
}

void CortexM::note(const std::string& what) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f ms: ", sim::to_millis(now()));
  notes_.push_back(stamp + what);
}

std::uint64_t CortexM::bus_read(uc_struct*, std::uint64_t offset, unsigned size, void* opaque) {
  auto& self = *static_cast<CortexM*>(opaque);
  const auto address = static_cast<std::uint32_t>(kPeripheralBase + offset);
  Peripheral* p = self.find_peripheral(address);
  const chips::RegisterRead value = p != nullptr ? p->read((address - p->base()) & ~3u) : std::nullopt;
  if (!value) {
    self.report_unmodelled(address, false);
    return 0;
  }
  return chips::LaneAccess(address, size).extract(*value);
}

void CortexM::bus_write(uc_struct*, std::uint64_t offset, unsigned size, std::uint64_t value, void* opaque) {
  auto& self = *static_cast<CortexM*>(opaque);
  const auto address = static_cast<std::uint32_t>(kPeripheralBase + offset);
  Peripheral* p = self.find_peripheral(address);
  const chips::LaneAccess access(address, size);
  if (p == nullptr ||
      !p->write(access.word_address() - p->base(), access.place(static_cast<std::uint32_t>(value)), access.lanes())) {
    self.report_unmodelled(address, true);
  }
}

// ------------------------------------------------ system control space --

std::uint64_t CortexM::scs_read(uc_struct*, std::uint64_t offset, unsigned size, void* opaque) {
  auto& self = *static_cast<CortexM*>(opaque);
  const auto address = static_cast<std::uint32_t>(kPpbBase + offset);
  const chips::LaneAccess access(address, size);
  return access.extract(self.scs_read_register(access.word_address()));
}

void CortexM::scs_write(uc_struct*, std::uint64_t offset, unsigned size, std::uint64_t value, void* opaque) {
  auto& self = *static_cast<CortexM*>(opaque);
  const auto address = static_cast<std::uint32_t>(kPpbBase + offset);
  const chips::LaneAccess access(address, size);
  self.scs_write_lanes(access.word_address(), access.place(static_cast<std::uint32_t>(value)), access.lanes());
}

std::uint32_t CortexM::scs_read_register(std::uint32_t address) {
  const std::uint32_t offset = address - SystemControl::kBase;
  const chips::RegisterRead value = offset < SystemControl::kSize ? scs_.read(offset) : std::nullopt;
  if (!value) report_unmodelled(address, false);
  return value.value_or(0);
}

void CortexM::scs_write_lanes(std::uint32_t address, std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t offset = address - SystemControl::kBase;
  if (offset >= SystemControl::kSize || !scs_.write(offset, value, lanes)) report_unmodelled(address, true);
}

}  // namespace emu
