// What a debugger reaches on the emulated core, as a debug probe reaches a
// board's: the registers, the memories and the register models as the
// firmware sees them, engine hooks that stop on instructions and on
// accesses, and a way to have a halted core go on elsewhere. The gdb stub
// (gdb_server.hpp) works through it alone.
//
// The hooks are the engine's own, called with the user pointer given here:
// a debugger that stops on every instruction costs one engine callback per
// instruction and nothing more.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/cortex_m.hpp"

struct uc_struct;

namespace emu {

class DebugPort {
 public:
  using CodeHook = void (*)(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* user);
  using AccessHook = void (*)(uc_struct* uc, int type, std::uint64_t address, int size, std::int64_t value, void* user);

  explicit DebugPort(CortexM& core) : core_(core) {}

  const CortexM& core() const { return core_; }

  // --- hooks -------------------------------------------------------------
  // `hook` before every instruction; 0 when the engine refuses.
  std::uint64_t hook_every_instruction(CodeHook hook, void* user);
  // `hook` on each read (or write) of an address in [begin, end] (the
  // access type is the engine's UC_MEM_READ or UC_MEM_WRITE); 0 when the
  // engine refuses.
  std::uint64_t hook_accesses(bool writes, std::uint64_t begin, std::uint64_t end, AccessHook hook, void* user);
  void remove_hook(std::uint64_t hook);
  // Throws away the translated code of flash and SRAM: translated blocks
  // carry the hooks that existed when they were made.
  void flush_translations();

  // --- registers and memory ------------------------------------------------
  std::uint32_t reg(int uc_register) const { return core_.reg(uc_register); }
  // Any register, r13 being the stack pointer in use (the engine keeps the
  // other one banked). PC only through go_on_at().
  void set_reg(int uc_register, std::uint32_t value) { core_.engine_.set_reg(uc_register, value); }
  // A byte of flash, SRAM, a register model or the system control space,
  // read as the firmware would read it, without a record of unmodelled
  // accesses; false where nothing answers.
  bool read_byte(std::uint32_t address, std::uint8_t& value);
  // Bytes into SRAM, or into register models register by register with the
  // byte lanes written; false for flash (read-only) and where nothing is.
  bool write_bytes(std::uint32_t address, const std::vector<std::uint8_t>& bytes);

  // --- going on ------------------------------------------------------------
  // Halted outside the engine: the next run starts at `pc`.
  void go_on_at(std::uint32_t pc);
  // Halted in a hook at `halted`, inside the block being executed: what ran
  // of the block is counted, the engine stops, and the core's run starts it
  // again at `pc`.
  void restart_at(std::uint32_t halted, std::uint32_t pc);
  // Halted in a hook after the core's reset: the run starts again at `pc`
  // rather than at the reset vector.
  void restart_after_reset_at(std::uint32_t pc) { core_.reset_pc_ = pc; }

 private:
  CortexM& core_;
};

}  // namespace emu
