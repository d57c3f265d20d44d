#include "session/emulated_calls.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "session/hal_status.hpp"
#include "sim/machine/function_names_platform.hpp"

namespace session {

std::string readable(const std::string& symbol) { return sim::platform::demangled(symbol); }

namespace {

// HAL functions whose r0 at return is a HAL_StatusTypeDef.
const std::set<std::string>& status_functions() {
  static const std::set<std::string> names{
      "HAL_Init",     "HAL_InitTick",          "HAL_RCC_OscConfig", "HAL_RCC_ClockConfig", "HAL_RCCEx_PeriphCLKConfig",
      "HAL_ADC_Init", "HAL_ADC_ConfigChannel", "HAL_ADC_Start",     "HAL_ADC_Stop",        "HAL_ADC_PollForConversion",
      "HAL_SPI_Init", "HAL_SPI_Transmit",      "HAL_UART_Init",     "HAL_DeInit"};
  return names;
}

// The halfword of the image at `address`, if a loaded segment holds it.
std::optional<std::uint16_t> halfword(const emu::ElfImage& image, std::uint32_t address) {
  for (const auto& s : image.segments()) {
    if (address >= s.load_address && address + 2 <= s.load_address + s.bytes.size()) {
      const std::size_t i = address - s.load_address;
      return static_cast<std::uint16_t>(s.bytes[i] | (s.bytes[i + 1] << 8));
    }
  }
  return std::nullopt;
}

// The target of a 32-bit Thumb BL at `address`, if there is one.
std::optional<std::uint32_t> bl_target(const emu::ElfImage& image, std::uint32_t address) {
  const auto h1 = halfword(image, address);
  const auto h2 = halfword(image, address + 2);
  if (!h1 || !h2 || (*h1 & 0xF800u) != 0xF000u || (*h2 & 0xD000u) != 0xD000u) return std::nullopt;
  const std::uint32_t s = (*h1 >> 10) & 1u;
  const std::uint32_t i1 = ~((*h2 >> 13) ^ s) & 1u;
  const std::uint32_t i2 = ~((*h2 >> 11) ^ s) & 1u;
  std::uint32_t offset = (s << 24) | (i1 << 23) | (i2 << 22) | ((*h1 & 0x3FFu) << 12) | ((*h2 & 0x7FFu) << 1);
  if (s != 0) offset |= 0xFE00'0000u;  // sign-extend from bit 24
  return address + 4 + offset;
}

// Every BL in a function's code: (address, target). Data in the code
// (literal pools) may decode as a BL too; such a site never runs.
std::vector<std::pair<std::uint32_t, std::uint32_t>> calls_in(const emu::ElfImage& image,
                                                              const emu::ElfImage::Symbol& f) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  // In 64 bits: a symbol at the top of the address space, or one of size
  // 0xFFFFFFFF, wrapped the 32-bit bound and the scan never ended. No
  // function is larger than the largest flash the emulator models.
  if (f.size > 512 * 1024) return out;
  const std::uint64_t end = std::uint64_t{f.address} + f.size;
  for (std::uint64_t a = f.address; a + 4 <= end; a += 2) {
    const auto at = static_cast<std::uint32_t>(a);
    if (const auto target = bl_target(image, at)) out.emplace_back(at, *target);
  }
  return out;
}

}  // namespace

void EmulatedCalls::attach(emu::CortexM& core, const emu::ElfImage& image, bool every_call) {
  core_ = &core;
  image_ = &image;
  // Every hook costs time on each pass of the code it watches; without a
  // trace only the calls that can fail are watched.
  std::set<std::uint32_t> hal_entries;
  for (const auto& s : image.symbols()) {
    if (!s.function || !s.name.starts_with("HAL_")) continue;
    const bool status = status_functions().contains(s.name);
    if (!status && !every_call) continue;
    if (status) hal_entries.insert(s.address);
    const std::size_t name = names_.size();
    names_.push_back(s.name);
    if (s.name == "HAL_SPI_Transmit") spi_transmit_ = name;
    core.on_execute(s.address, [this, name, status] { enter(name, status); });
  }
  std::set<std::uint32_t> return_sites;
  std::optional<emu::ElfImage::Symbol> main_function;
  for (const auto& s : image.symbols()) {
    if (!s.function || s.size == 0) continue;
    if (s.name == "main") main_function = s;
    for (const auto& [site, target] : calls_in(image, s)) {
      if (hal_entries.contains(target)) return_sites.insert(site + 4);
    }
  }
  for (const std::uint32_t site : return_sites) core.on_execute(site, [this, site] { returned(site); });
  if (main_function) {
    // The start-up steps: the functions main calls, entered from main.
    std::set<std::uint32_t> steps;
    for (const auto& [site, target] : calls_in(image, *main_function)) steps.insert(target);
    for (const std::uint32_t target : steps) {
      const std::string name = image.function_at(target);
      // The compiler's run-time helpers (float compares and conversions) are no step.
      if (name.empty() || name.starts_with("__")) continue;
      core.on_execute(target, [this, name, main = *main_function] {
        const std::uint32_t lr = core_->reg(UC_ARM_REG_LR) & ~1u;
        if (lr >= main.address && lr < main.address + main.size) step_ = name;
      });
    }
    // The driver's functions are called through its record of pointers: a
    // BLX Rm in main, whose target is Rm as the BLX runs.
    const std::uint64_t end = std::uint64_t{main_function->address} + main_function->size;
    for (std::uint64_t a = main_function->address; a + 2 <= end && main_function->size <= 512 * 1024; a += 2) {
      const auto at = static_cast<std::uint32_t>(a);
      const auto h = halfword(image, at);
      if (!h || (*h & 0xFF87u) != 0x4780u) continue;
      const int rm = (*h >> 3) & 0xF;
      if (rm > 12) continue;
      core.on_execute(at, [this, rm] {
        const std::string name = image_->function_at(core_->reg(UC_ARM_REG_R0 + rm) & ~1u);
        if (!name.empty() && !name.starts_with("__")) step_ = name;
      });
    }
  }
  if (const auto handler = image.address_of("Error_Handler")) {
    core.on_execute(*handler, [this] {
      error_handler_entered_ = true;
      error_handler_caller_ = image_->function_at(core_->reg(UC_ARM_REG_LR) & ~1u);
    });
  }
}

void EmulatedCalls::enter(std::size_t name, bool returns_status) {
  const auto [lr, sp, r0, r1, r2, r3] = core_->regs(
      std::array<int, 6>{UC_ARM_REG_LR, UC_ARM_REG_SP, UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3});
  Pending p;
  p.name = name;
  p.at = core_->now();
  p.lr = lr;
  p.return_address = lr & ~1u;
  p.sp = sp;
  // A call made with the return address and stack of an open call is that
  // call's tail call: it returns for both.
  if (!pending_.empty() && pending_.back().return_address == p.return_address && pending_.back().sp == p.sp)
    p.tail_of = pending_.back().name;
  p.r = {r0, r1, r2, r3};
  if (!returns_status || lr >= 0xF000'0000u) {
    // Nothing to read at its return: traced at entry.
    record(p, host_hal::kNoStatus, p.at);
    return;
  }
  if (hal_ != nullptr) inject_at_entry(p);
  log_.enter();
  pending_.push_back(p);
}

void EmulatedCalls::inject(host_hal::HalFaultPlan& hal, sim::FaultPlan* board, chips::stm32f1::Spi* spi,
                           sim::TransmitterWiring* wiring) {
  hal_ = &hal;
  board_ = board;
  spi_ = spi;
  wiring_ = wiring;
}

void EmulatedCalls::power_on() {
  if (holding_clock_ && board_ != nullptr) board_->spi_stall = plan_stall_;
  plan_stall_.reset();
  holding_clock_ = false;
  pending_.clear();
  step_.clear();
  error_handler_entered_ = false;
  error_handler_caller_.clear();
  spi_transfers_ = 0;
  failing_init_calls_ = 0;
  log_.reset();
}

sim::FaultPlan EmulatedCalls::board_plan_as_given() const {
  if (board_ == nullptr) return {};
  sim::FaultPlan given = *board_;
  if (holding_clock_) given.spi_stall = plan_stall_;
  return given;
}

void EmulatedCalls::inject_at_entry(Pending& p) {
  const host_hal::HalFaultPlan& plan = *hal_;
  if (plan.init_failure && names_[p.name] == hal_function_of(plan.init_failure->call)) {
    // Counted as the host counts the calls of its kind, from 0.
    if (failing_init_calls_++ == plan.init_failure->occurrence) p.forced_status = plan.init_failure->status;
  }
  if (spi_ == nullptr || board_ == nullptr || p.name != spi_transmit_) return;
  const std::uint64_t transfer = spi_transfers_++;
  const auto fault = std::find_if(plan.spi_faults.begin(), plan.spi_faults.end(),
                                  [transfer](const host_hal::SpiFault& f) { return f.transfers.matches(transfer); });
  if (fault == plan.spi_faults.end()) return;
  p.forced_status = fault->status;
  p.spi_failed = true;
  const std::uint32_t data = p.r[1];
  if (data != 0) p.spi_byte = static_cast<std::uint8_t>(core_->read_word(data & ~3u) >> (8 * (data & 3u)));
  if (fault->status != kHalTimeout) {
    // HAL_ERROR and HAL_BUSY are answers the HAL gives before it touches
    // the bus (a bad argument, a handle in use): with nothing to send it
    // refuses at once, and the status is made the fault's at the return.
    core_->set_reg(UC_ARM_REG_R2, 0);
    return;
  }
  // A time-out: the HAL puts the byte on the wire and waits out its own
  // time-out against the tick while SPI2's clock is held. A clock the plan
  // already stopped stays stopped: the HAL times out on it as it is.
  const std::uint64_t next_byte = spi_->bytes_started();
  sim::FaultPlan& board = *board_;
  if (board.spi_stall && board.spi_stall->byte <= next_byte) return;
  plan_stall_ = board.spi_stall;
  board.spi_stall = sim::SpiStall{next_byte};
  p.spi_held = true;
  holding_clock_ = true;
}

void EmulatedCalls::finish_injected(Pending& p, bool returns_here) {
  if (p.spi_held) {
    // The clock is given back; the byte stuck on the wire never arrives.
    board_->spi_stall = plan_stall_;
    plan_stall_.reset();
    holding_clock_ = false;
    spi_->drop_stalled_bytes();
  }
  if (!p.forced_status) return;
  if (returns_here) core_->set_reg(UC_ARM_REG_R0, static_cast<std::uint32_t>(*p.forced_status));
  if (p.spi_failed && wiring_ != nullptr)
    wiring_->record_failed_byte(p.spi_byte, static_cast<std::uint8_t>(*p.forced_status));
}

void EmulatedCalls::returned(std::uint32_t address) {
  const std::uint32_t sp = core_->reg(UC_ARM_REG_SP);
  const auto match = std::find_if(pending_.begin(), pending_.end(),
                                  [&](const Pending& p) { return p.return_address == address && p.sp == sp; });
  if (match == pending_.end()) return;
  // The call, its tail calls (the same return), and calls inside it that
  // never came back through a return site the image shows.
  const auto first = static_cast<std::size_t>(match - pending_.begin());
  for (std::size_t i = first; i < pending_.size(); ++i) log_.leave();
  const auto returns_here = [&](const Pending& p) { return p.return_address == address && p.sp == sp; };
  if (hal_ != nullptr) {
    for (std::size_t i = first; i < pending_.size(); ++i) finish_injected(pending_[i], returns_here(pending_[i]));
  }
  const sim::SimTime now = core_->now();
  const auto status = static_cast<int>(core_->reg(UC_ARM_REG_R0) & 0xFFu);
  for (std::size_t i = first; i < pending_.size(); ++i)
    record(pending_[i], returns_here(pending_[i]) ? status : host_hal::kNoStatus, now);
  pending_.erase(match, pending_.end());
}

void EmulatedCalls::record(const Pending& p, int status, sim::SimTime returned_at) {
  // The log keeps only failures unless it traces: a call that went well
  // costs nothing more.
  const bool failed = status != host_hal::kNoStatus && status != host_hal::kStatusOk;
  if (!log_.tracing() && !failed) return;
  host_hal::HalCall call;
  call.name = names_[p.name];
  call.status = status;
  call.at = p.at;
  call.returned_at = returned_at;
  // Naming the caller takes a search of the symbols.
  if (p.tail_of) {
    call.caller = names_[*p.tail_of];
  } else {
    call.caller = p.lr >= 0xF000'0000u ? "exception entry" : image_->function_at(p.lr & ~1u);
  }
  call.depth = call.caller.starts_with("HAL_") ? 1 : 0;
  char args[96];
  std::snprintf(args, sizeof args, "r0=0x%X, r1=0x%X, r2=0x%X, r3=0x%X", p.r[0], p.r[1], p.r[2], p.r[3]);
  call.arguments = args;
  log_.record(call);
}

}  // namespace session
