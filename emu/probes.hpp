// What the core offers to watch a run without changing it: actions at code
// addresses (a report counting calls, a scenario pressing the stick at a
// pass), the time each exception's handler takes, the watch on the stack
// pointer, and the notes the core and the register models write.
//
// Actions at flash addresses cost nothing while they stay out of the way:
// where a translation block starts the block hook runs them (block_clock
// finds them when it decodes the block); an address inside a block gets an
// engine code hook once a block holding it is about to run. The engine walks
// every code hook on each hooked instruction, so keeping them few keeps it
// fast.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emu/core_config.hpp"
#include "emu/engine.hpp"
#include "sim/core/sim_time.hpp"

namespace emu {

using sim::SimTime;

class CodeActions {
 public:
  using Actions = std::vector<std::function<void()>>;

  CodeActions(Engine& engine, const CoreConfig& config);
  CodeActions(const CodeActions&) = delete;
  CodeActions& operator=(const CodeActions&) = delete;

  // Adds `action` at `address` (bit 0 ignored). True when it is the first
  // action at an address in flash: the blocks decoded so far do not know it
  // and must be decoded anew. Elsewhere the address gets a code hook at once.
  bool add(std::uint32_t address, std::function<void()> action);
  // Gives the address inside a block an engine code hook; the blocks holding
  // it must be translated anew for the hook to run.
  void hook(std::uint32_t address);

  // For decoding a block: the actions its hook runs at its first instruction
  // (nullptr: none, or a code hook serves them). The vector stays where it
  // is while actions are added.
  const Actions* at_block_start(std::uint32_t address) const;
  // The first address in (address, address + size) with actions and no code
  // hook yet; 0 when there is none.
  std::uint32_t unhooked_inside(std::uint32_t address, std::uint32_t size) const;

 private:
  static void code_hook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  bool has_action(std::uint32_t address) const;
  bool code_hooked(std::uint32_t address) const;

  Engine& engine_;
  const CoreConfig& config_;
  std::map<std::uint32_t, Actions> actions_;
  std::vector<std::uint64_t> action_bits_;  // flash halfwords with actions
  std::vector<std::uint32_t> code_hooked_;  // action addresses served by an engine code hook
};

// Instructions and core cycles spent while each exception was the active
// one (its handler and what it calls, not what pre-empted it), since reset.
// The exception unit charges the time whenever the active exception changes.
class HandlerProfile {
 public:
  explicit HandlerProfile(int exceptions)
      : instructions_(static_cast<std::size_t>(exceptions), 0), cycles_(static_cast<std::size_t>(exceptions), 0) {}

  void reset();
  // `running` (0: thread mode) ran until the counts are `instructions` and `cycles`.
  void charge(int running, std::uint64_t instructions, std::uint64_t cycles);
  // `cycles` more for the handler of `exception` (0: none), up to the cycle count `now`.
  void charge_cycles(int exception, std::uint64_t cycles, std::uint64_t now);

  // With `running` active and the counts at `instructions` and `cycles` now.
  std::uint64_t instructions_in(int exception, int running, std::uint64_t instructions) const;
  std::uint64_t cycles_in(int exception, int running, std::uint64_t cycles) const;

 private:
  bool known(int exception) const { return exception >= 0 && exception < static_cast<int>(instructions_.size()); }

  std::vector<std::uint64_t> instructions_;
  std::vector<std::uint64_t> cycles_;
  std::uint64_t instruction_mark_ = 0;  // the counts when the active exception last changed
  std::uint64_t cycle_mark_ = 0;
};

// The stack pointer below the bottom of the stack the image reserves: the
// stack has run into the data beneath it.
struct StackOverflow {
  SimTime at = 0;
  std::uint32_t pc = 0;  // where the core was (for a check between blocks, the block's start)
  std::uint32_t sp = 0;
};

// The stack pointer against the lowest address of the stack the image
// reserves (0: no watch). It is checked where the core stops anyway (each
// return of the engine, which every peripheral checkpoint causes, and each
// exception entry, where the frame is pushed), so the watch costs nothing
// measurable; the first time SP is found below the bottom is kept until the
// next reset.
class StackWatch {
 public:
  void watch(std::uint32_t bottom) { bottom_ = bottom; }
  // True when `sp` is below the bottom for the first time: record() it.
  bool overflows(std::uint32_t sp) const { return sp < bottom_ && !overflow_; }
  void record(const StackOverflow& overflow) { overflow_ = overflow; }
  void reset() { overflow_.reset(); }
  const std::optional<StackOverflow>& overflow() const { return overflow_; }

 private:
  std::uint32_t bottom_ = 0;
  std::optional<StackOverflow> overflow_;
};

// Things the core or a model noticed, stamped with the simulated time.
class Notes {
 public:
  void add(SimTime at, const std::string& what);
  void clear() { notes_.clear(); }
  const std::vector<std::string>& all() const { return notes_; }

 private:
  std::vector<std::string> notes_;
};

}  // namespace emu
