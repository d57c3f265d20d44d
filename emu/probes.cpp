#include "emu/probes.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>

namespace emu {

// ---------------------------------------------------------- code actions --

CodeActions::CodeActions(Engine& engine, const CoreConfig& config) : engine_(engine), config_(config) {}

bool CodeActions::add(std::uint32_t address, std::function<void()> action) {
  address &= ~1u;
  auto& actions = actions_[address];
  const bool first = actions.empty();
  actions.push_back(std::move(action));
  if (!first) return false;
  const std::uint32_t offset = address - config_.flash_base;
  if (offset < config_.flash_size) {
    // Served by the block hook, or given a code hook once a block holding it runs.
    action_bits_.resize((config_.flash_size / 2 + 63) / 64, 0);
    action_bits_[offset / 2 / 64] |= std::uint64_t{1} << (offset / 2 % 64);
    return true;
  }
  hook(address);
  return false;
}

void CodeActions::hook(std::uint32_t address) {
  uc_hook hook{};
  Engine::check(uc_hook_add(engine_.uc(), &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&CodeActions::code_hook), this,
                            address, address),
                "code hook");
  code_hooked_.push_back(address);
}

const CodeActions::Actions* CodeActions::at_block_start(std::uint32_t address) const {
  if (!has_action(address) || code_hooked(address)) return nullptr;
  const auto it = actions_.find(address);
  return it != actions_.end() ? &it->second : nullptr;
}

std::uint32_t CodeActions::unhooked_inside(std::uint32_t address, std::uint32_t size) const {
  for (std::uint32_t h = address + 2; h < address + size; h += 2) {
    if (has_action(h) && !code_hooked(h)) return h;
  }
  return 0;
}

bool CodeActions::has_action(std::uint32_t address) const {
  const std::uint32_t offset = address - config_.flash_base;
  if (offset >= config_.flash_size) return false;
  const std::size_t bit = offset / 2;
  return bit / 64 < action_bits_.size() && (action_bits_[bit / 64] >> (bit % 64) & 1u) != 0;
}

bool CodeActions::code_hooked(std::uint32_t address) const {
  return std::find(code_hooked_.begin(), code_hooked_.end(), address) != code_hooked_.end();
}

void CodeActions::code_hook(uc_struct*, std::uint64_t address, std::uint32_t, void* opaque) {
  auto& self = *static_cast<CodeActions*>(opaque);
  const auto it = self.actions_.find(static_cast<std::uint32_t>(address));
  if (it == self.actions_.end()) return;
  for (const auto& action : it->second) action();
}

// ------------------------------------------------------- handler profile --

void HandlerProfile::reset() {
  std::fill(instructions_.begin(), instructions_.end(), 0);
  std::fill(cycles_.begin(), cycles_.end(), 0);
  instruction_mark_ = 0;
  cycle_mark_ = 0;
}

void HandlerProfile::charge(int running, std::uint64_t instructions, std::uint64_t cycles) {
  if (running != 0) {
    const auto e = static_cast<std::size_t>(running);
    instructions_[e] += instructions - instruction_mark_;
    cycles_[e] += cycles - cycle_mark_;
  }
  instruction_mark_ = instructions;
  cycle_mark_ = cycles;
}

void HandlerProfile::charge_cycles(int exception, std::uint64_t cycles, std::uint64_t now) {
  if (exception > 0) cycles_[static_cast<std::size_t>(exception)] += cycles;
  cycle_mark_ = now;
}

std::uint64_t HandlerProfile::instructions_in(int exception, int running, std::uint64_t instructions) const {
  if (!known(exception)) return 0;
  std::uint64_t count = instructions_[static_cast<std::size_t>(exception)];
  if (running == exception) count += instructions - instruction_mark_;
  return count;
}

std::uint64_t HandlerProfile::cycles_in(int exception, int running, std::uint64_t cycles) const {
  if (!known(exception)) return 0;
  std::uint64_t count = cycles_[static_cast<std::size_t>(exception)];
  if (running == exception) count += cycles - cycle_mark_;
  return count;
}

// ----------------------------------------------------------------- notes --

void Notes::add(SimTime at, const std::string& what) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f ms: ", sim::to_millis(at));
  notes_.push_back(stamp + what);
}

}  // namespace emu
