// A gdb remote stub on the emulated core, so that gdb-multiarch or
// arm-none-eabi-gdb can debug the real image as they would a board on a
// debug probe: core registers, memory (flash read-only, peripheral and
// system registers through the register models), breakpoints, watchpoints
// on SRAM, continue, single step and Ctrl-C.
//
// How it stops the core: once a debugger is attached, every instruction
// passes a code hook (that is the only cost, and only with a debugger). A
// stop happens inside that hook, or inside the memory hook of a watchpoint,
// with the engine paused mid-run: the server talks to the debugger there
// and returns when the debugger lets the core go on. Nothing of the core's
// state moves meanwhile, so simulated time stands still, the translation
// blocks keep their boundaries and the instruction count, the interrupts and
// every register access happen exactly as in a run without a debugger. Only
// a changed PC or a reset makes the engine stop and start again at the new
// address.
//
// Listens on the loopback address only, for one debugger per run.
//
// The stub in parts: gdb_connection (the socket and the protocol's
// framing), gdb_packet (the requests parsed), gdb_target (gdb's register
// layout, breakpoints and watchpoints) and the core's debug_port (registers
// and memory as the firmware sees them, the engine hooks); this class holds
// the session: where the core is halted, and what each request does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "emu/cortex_m.hpp"
#include "emu/debug_port.hpp"
#include "emu/elf_image.hpp"
#include "emu/gdb_connection.hpp"
#include "emu/gdb_packet.hpp"
#include "emu/gdb_target.hpp"

struct uc_struct;

namespace emu {

// What the server needs of the board around the core.
struct GdbBoard {
  // Power-on reset of the chip and its devices (`monitor reset`).
  std::function<void()> reset;
  // Lines about the scenario for `monitor cycles` (where the passes stand).
  std::function<std::string()> status;
};

class GdbServer {
 public:
  GdbServer(CortexM& core, const ElfImage& image, GdbBoard board);
  ~GdbServer();
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;

  // Opens 127.0.0.1:`port` (0: a free port the system picks); false with a reason.
  bool listen(std::uint16_t port, std::string* error) { return connection_.listen(port, error); }
  std::uint16_t port() const { return connection_.port(); }
  // Waits for the debugger and serves it with the core halted where it
  // stands (after power-on: at the reset vector) until it resumes the core.
  // False when the connection could not be accepted.
  bool attach(std::string* error);
  bool connected() const { return connection_.open(); }
  // The scenario is over (`why`): tells the debugger, lets it look at the
  // final state, then reports the exit when it resumes or lets go.
  void finish(const std::string& why);

 private:
  enum class Where : std::uint8_t { kOutside, kCodeHook, kMemoryHook };

  static void code_hook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void memory_hook(uc_struct* uc, int type, std::uint64_t address, int size, std::int64_t value, void* watch);

  // Halted: reports `stop` (empty: the debugger asks first), then serves
  // packets until the core is to go on.
  void halt(Where where, std::uint32_t pc, const std::string& stop, const std::string& message = {});
  // Handles one request; true when the core is to go on.
  bool handle(const gdb::Request& request);
  // The connection closed: the core runs on at full speed without the debugger's hooks.
  void release_core();

  std::uint32_t read_register(std::uint32_t number) const;
  bool write_register(std::uint32_t number, std::uint32_t value);
  std::string monitor(const std::string& command);

  CortexM& core_;
  DebugPort debug_;
  const ElfImage& image_;
  GdbBoard board_;
  GdbConnection connection_;
  GdbPoints points_;

  std::uint64_t code_hook_ = 0;
  bool stepping_ = false;
  bool skip_armed_ = false;  // the first hook after a resume from outside the engine is the halted instruction itself
  std::uint32_t skip_pc_ = 0;
  std::uint32_t poll_countdown_ = 1;
  std::size_t faults_seen_ = 0;

  // The present halt.
  Where where_ = Where::kOutside;
  std::uint32_t halt_pc_ = 0;
  std::string stop_reply_ = "S05";
  bool pc_changed_ = false;
  bool reset_done_ = false;
  bool finished_ = false;
};

}  // namespace emu
