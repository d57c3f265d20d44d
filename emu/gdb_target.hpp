// The emulated core as gdb's requests name it: the M-profile register
// layout of the target description (r0-r12, sp, lr, pc, xpsr, which tells
// gdb the core has an xPSR and no CPSR), and the breakpoints and
// watchpoints gdb sets. Breakpoints are addresses the stub's instruction
// hook compares PC with; watchpoints are engine hooks on SRAM accesses,
// where the firmware's variables live.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu/core_config.hpp"
#include "emu/debug_port.hpp"
#include "emu/gdb_packet.hpp"

namespace emu {

// gdb's register numbers, in the order of the target description.
inline constexpr std::uint32_t kGdbRegisterCount = 17;
inline constexpr std::uint32_t kGdbPc = 15;
inline constexpr std::uint32_t kGdbXpsr = 16;
// The engine's name of gdb's register `number` (below kGdbRegisterCount).
int engine_register(std::uint32_t number);
// The target description gdb reads as features/target.xml.
std::string target_description();

class GdbPoints {
 public:
  // A watchpoint with the engine hooks that serve it.
  struct Watch {
    void* owner = nullptr;  // given to the access hook with the watch
    gdb::PointType type = gdb::PointType::kWrite;
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    std::vector<std::uint64_t> hooks;
  };

  // Watchpoints call `on_access` with their Watch as the user pointer,
  // whose `owner` is `owner`.
  GdbPoints(DebugPort& debug, const CoreConfig& config, DebugPort::AccessHook on_access, void* owner)
      : debug_(debug), config_(config), on_access_(on_access), owner_(owner) {}
  GdbPoints(const GdbPoints&) = delete;
  GdbPoints& operator=(const GdbPoints&) = delete;

  // Sets or clears the breakpoint or watchpoint `point`; the reply to the
  // request ("OK", or "E01" for a watchpoint outside SRAM).
  std::string change(const gdb::Point& point);
  bool breakpoint_at(std::uint32_t pc) const {
    return !breakpoints_.empty() && std::binary_search(breakpoints_.begin(), breakpoints_.end(), pc);
  }
  // Clears every point and removes the watchpoints' hooks.
  void clear();

 private:
  DebugPort& debug_;
  const CoreConfig& config_;
  DebugPort::AccessHook on_access_;
  void* owner_;
  std::vector<std::uint32_t> breakpoints_;  // sorted
  std::vector<std::unique_ptr<Watch>> watches_;
};

}  // namespace emu
