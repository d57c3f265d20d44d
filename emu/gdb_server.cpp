#include "emu/gdb_server.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace emu {
namespace {

// Instructions between two looks at the socket for Ctrl-C while running.
constexpr std::uint32_t kPollInterval = 1u << 16;

// Signal numbers of the protocol (gdb's own numbering).
constexpr int kSigInt = 2;
constexpr int kSigTrap = 5;
constexpr int kSigSegv = 11;

std::string stop_packet(int signal, const std::string& reason = {}) {
  char text[8];
  std::snprintf(text, sizeof text, "T%02x", signal);
  return text + reason;
}

std::string hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

}  // namespace

GdbServer::GdbServer(CortexM& core, const ElfImage& image, GdbBoard board)
    : core_(core),
      debug_(core),
      image_(image),
      board_(std::move(board)),
      connection_([this] { release_core(); }),
      points_(debug_, core.config(), &GdbServer::memory_hook, this) {}

GdbServer::~GdbServer() { connection_.close(); }

// ------------------------------------------------------------ connection --

bool GdbServer::attach(std::string* error) {
  if (!connection_.accept(error)) return false;
  code_hook_ = debug_.hook_every_instruction(&GdbServer::code_hook, this);
  if (code_hook_ == 0) {
    *error = "gdb server: cannot hook the engine";
    return false;
  }
  debug_.flush_translations();
  faults_seen_ = core_.faults().size();
  halt(Where::kOutside, core_.pc(), {});
  return true;
}

void GdbServer::release_core() {
  points_.clear();
  stepping_ = false;
  if (code_hook_ != 0) {
    debug_.remove_hook(code_hook_);
    code_hook_ = 0;
    debug_.flush_translations();
  }
}

// -------------------------------------------------------------- hooks --

void GdbServer::code_hook(uc_struct*, std::uint64_t address, std::uint32_t, void* opaque) {
  auto& self = *static_cast<GdbServer*>(opaque);
  if (!self.connection_.open()) return;
  const auto pc = static_cast<std::uint32_t>(address);
  if (self.skip_armed_) {
    self.skip_armed_ = false;
    if (pc == self.skip_pc_) return;
  }
  if (self.core_.faults().size() != self.faults_seen_) {
    self.faults_seen_ = self.core_.faults().size();
    const CpuFault& f = self.core_.faults().back();
    std::string in = self.image_.function_at(f.pc);
    char text[256];
    std::snprintf(text, sizeof text, "emulator: CPU fault: %s at 0x%08X (%s), taken as %s\n", f.what.c_str(), f.pc,
                  in.empty() ? "?" : in.c_str(), f.taken_as == kHardFault ? "HardFault" : "its fault handler");
    self.halt(Where::kCodeHook, pc, stop_packet(kSigSegv), text);
    return;
  }
  if (self.stepping_) {
    self.halt(Where::kCodeHook, pc, stop_packet(kSigTrap));
    return;
  }
  if (self.points_.breakpoint_at(pc)) {
    self.halt(Where::kCodeHook, pc, stop_packet(kSigTrap, "swbreak:;"));
    return;
  }
  if (--self.poll_countdown_ == 0) {
    self.poll_countdown_ = kPollInterval;
    if (self.connection_.interrupted()) self.halt(Where::kCodeHook, pc, stop_packet(kSigInt));
  }
}

void GdbServer::memory_hook(uc_struct*, int type, std::uint64_t address, int size, std::int64_t, void* opaque) {
  const auto& watch = *static_cast<const GdbPoints::Watch*>(opaque);
  GdbServer& self = *static_cast<GdbServer*>(watch.owner);
  if (!self.connection_.open()) return;
  // The hook's range starts a little early so that wide accesses overlapping the watched bytes are caught.
  const auto a = static_cast<std::uint32_t>(address);
  if (a + static_cast<std::uint32_t>(size) <= watch.address || a >= watch.address + watch.length) return;
  const bool write = type == UC_MEM_WRITE;
  const char* kind = watch.type == gdb::PointType::kWrite  ? "watch"
                     : watch.type == gdb::PointType::kRead ? "rwatch"
                                                           : "awatch";
  if (write && watch.type == gdb::PointType::kRead) return;
  if (!write && watch.type == gdb::PointType::kWrite) return;
  // The code hook has brought PC up to the accessing instruction, which has not finished yet.
  self.halt(Where::kMemoryHook, self.core_.pc(),
            stop_packet(kSigTrap, std::string(kind) + ":" + hex32(std::max(a, watch.address)) + ";"));
}

// ---------------------------------------------------------------- halt --

void GdbServer::halt(Where where, std::uint32_t pc, const std::string& stop, const std::string& message) {
  where_ = where;
  halt_pc_ = pc;
  stepping_ = false;
  pc_changed_ = false;
  reset_done_ = false;
  if (!stop.empty()) {
    stop_reply_ = stop;
    if (!message.empty()) connection_.send_packet("O" + gdb::to_hex(message));
    connection_.send_packet(stop);
  }
  bool resume = false;
  while (!resume) {
    const std::optional<gdb::Frame> frame = connection_.next_frame();
    if (!frame) break;
    switch (frame->kind) {
      case gdb::Frame::Kind::kAck:
        break;
      case gdb::Frame::Kind::kNak:
        connection_.resend();
        break;
      case gdb::Frame::Kind::kBadChecksum:
      case gdb::Frame::Kind::kOverflow:
        connection_.send_raw("-");
        break;
      case gdb::Frame::Kind::kInterrupt:
        break;
      case gdb::Frame::Kind::kPacket:
        if (connection_.acknowledging()) connection_.send_raw("+");
        resume = handle(gdb::parse_packet(frame->payload));
        break;
    }
  }
  connection_.forget_interrupt();  // a Ctrl-C while halted asks for nothing more
  if (where == Where::kOutside || finished_) {
    // Not inside the engine: the next run starts with the halted instruction,
    // whose hook must not stop it again.
    if (pc_changed_) debug_.go_on_at(halt_pc_);
    skip_armed_ = true;
    skip_pc_ = reset_done_ ? core_.pc() : halt_pc_;
    return;
  }
  skip_armed_ = false;  // the halted instruction runs on from here without meeting its hook again
  if (reset_done_) {
    // The core's reset has arranged for the engine to stop and start again
    // at the reset vector (or where the debugger set PC since), whose
    // instruction the debugger resumes.
    debug_.restart_after_reset_at(halt_pc_);
    skip_armed_ = true;
    skip_pc_ = halt_pc_;
  } else if (pc_changed_) {
    // The engine goes on from its own idea of PC: stop it, and the core's run
    // loop starts it again at the new address.
    debug_.restart_at(pc, halt_pc_);
    skip_armed_ = true;
    skip_pc_ = halt_pc_;
  }
}

// ------------------------------------------------------------ requests --

bool GdbServer::handle(const gdb::Request& request) {
  using namespace gdb;
  GdbConnection& c = connection_;
  if (std::holds_alternative<ReadRegisters>(request)) {
    std::string out;
    for (std::uint32_t r = 0; r < kGdbRegisterCount; ++r) out += word_hex(read_register(r));
    c.send_packet(out);
  } else if (const auto* g = std::get_if<WriteRegisters>(&request)) {
    if (g->bytes.size() != 4 * kGdbRegisterCount) {
      c.send_packet("E01");
      return false;
    }
    bool written = true;
    for (std::uint32_t r = 0; r < kGdbRegisterCount; ++r) {
      const std::uint8_t* b = &g->bytes[4 * r];
      written = write_register(
                    r, b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24)) &&
                written;
    }
    c.send_packet(written ? "OK" : "E01");
  } else if (const auto* p = std::get_if<ReadRegister>(&request)) {
    c.send_packet(p->number < kGdbRegisterCount ? word_hex(read_register(p->number)) : "E01");
  } else if (const auto* w = std::get_if<WriteRegister>(&request)) {
    if (w->number >= kGdbRegisterCount) {
      c.send_packet("E01");
      return false;
    }
    c.send_packet(write_register(w->number, w->value) ? "OK" : "E01");
  } else if (const auto* m = std::get_if<ReadMemory>(&request)) {
    const std::uint32_t length = std::min(m->length, kMaxMemoryRead);
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < length; ++i) {
      std::uint8_t b = 0;
      if (m->address + i < m->address || !debug_.read_byte(m->address + i, b))
        break;  // stops at the end of readable memory
      bytes.push_back(b);
    }
    c.send_packet(bytes.empty() && length != 0 ? "E01" : to_hex(bytes.data(), bytes.size()));
  } else if (const auto* wm = std::get_if<WriteMemory>(&request)) {
    c.send_packet(debug_.write_bytes(wm->address, wm->bytes) ? "OK" : "E01");
  } else if (const auto* r = std::get_if<Resume>(&request)) {
    if (finished_) {
      // Nothing is left to run: the scenario is over.
      c.send_packet("W00");
      c.close();
      return true;
    }
    if (r->address && !write_register(kGdbPc, *r->address)) {
      c.send_packet("E01");
      return false;
    }
    stepping_ = r->step;
    return true;
  } else if (const auto* point = std::get_if<Point>(&request)) {
    c.send_packet(points_.change(*point));
  } else if (std::holds_alternative<QuerySupported>(request)) {
    // vContSupported: gdb then steps with vCont;s, which stops on the next
    // instruction the core executes, in a handler as after an exception
    // return. Without it gdb steps by breakpoints it works out itself, and
    // knows no better than to put one at the EXC_RETURN value.
    c.send_packet("PacketSize=" + hex32(static_cast<std::uint32_t>(kMaxPacket)) +
                  ";qXfer:features:read+;swbreak+;hwbreak+;QStartNoAckMode+;vContSupported+");
  } else if (const auto* x = std::get_if<ReadObject>(&request)) {
    if (x->object == "features" && x->annex == "target.xml") {
      c.send_packet(xfer_reply(target_description(), x->offset, x->length));
    } else {
      c.send_packet("E00");
    }
  } else if (const auto* mon = std::get_if<Monitor>(&request)) {
    c.send_packet(to_hex(monitor(mon->command)));
  } else if (std::holds_alternative<HaltReason>(request)) {
    c.send_packet(stop_reply_);
  } else if (std::holds_alternative<Detach>(request)) {
    c.send_packet("OK");
    c.close();
    return true;
  } else if (const auto* kill = std::get_if<Kill>(&request)) {
    if (kill->wants_reply) c.send_packet("OK");
    std::fprintf(stderr, "emulator: the debugger killed the session; running on without it\n");
    c.close();
    return true;
  } else if (std::holds_alternative<StartNoAckMode>(request)) {
    c.send_packet("OK");
    c.stop_acknowledging();
  } else if (const auto* fixed = std::get_if<FixedReply>(&request)) {
    c.send_packet(fixed->reply);
  } else if (std::holds_alternative<Malformed>(request)) {
    c.send_packet("E01");
  } else {
    c.send_packet("");  // not supported
  }
  return false;
}

std::uint32_t GdbServer::read_register(std::uint32_t number) const {
  if (number == kGdbPc) return halt_pc_;  // the engine's own PC is stale at some stops
  return debug_.reg(engine_register(number));
}

bool GdbServer::write_register(std::uint32_t number, std::uint32_t value) {
  if (number == kGdbPc) {
    if ((value & ~1u) == halt_pc_) return true;
    // Stopped at a watchpoint the accessing instruction is half done: step it first.
    if (where_ == Where::kMemoryHook) return false;
    pc_changed_ = true;
    halt_pc_ = value & ~1u;
    return true;
  }
  if (number == kGdbXpsr) {
    // xPSR: the flags and the IT/ICI bits; the exception number stays the core's.
    const std::uint32_t old = debug_.reg(UC_ARM_REG_XPSR);
    value = (value & 0xFE00'FC00u) | (old & 0x0100'01FFu);
  }
  // r13 is the stack pointer in use; the engine keeps the other one banked.
  debug_.set_reg(engine_register(number), value);
  return true;
}

// ------------------------------------------------------------- monitor --

std::string GdbServer::monitor(const std::string& command) {
  if (command == "reset") {
    if (finished_) return "The scenario is over; run the emulator again to start anew.\n";
    // The access would complete after the reset, into the fresh SRAM or registers.
    if (where_ == Where::kMemoryHook)
      return "Halted at a watchpoint, inside the accessing instruction: stepi, then reset.\n";
    board_.reset();
    reset_done_ = true;
    halt_pc_ = core_.pc();
    faults_seen_ = core_.faults().size();
    stop_reply_ = stop_packet(kSigTrap);
    char text[160];
    std::snprintf(text, sizeof text,
                  "Power-on reset: the core is halted at the reset vector, PC 0x%08X (in gdb: maintenance flush "
                  "register-cache).\n",
                  halt_pc_);
    return text;
  }
  if (command == "cycles") {
    const bool inside = where_ != Where::kOutside;
    const std::uint64_t instructions = inside ? core_.instructions_at(halt_pc_) : core_.instructions();
    const std::uint64_t cycles = inside ? core_.cycles_at(halt_pc_) : core_.cycles();
    char text[320];
    std::snprintf(text, sizeof text,
                  "core cycles     %llu since reset\n"
                  "instructions    %llu since reset\n"
                  "core clock      %.3f MHz\n"
                  "simulated time  %.6f ms\n",
                  static_cast<unsigned long long>(cycles), static_cast<unsigned long long>(instructions),
                  core_.core_hz() / 1e6, sim::to_millis(core_.now()));
    std::string out = text;
    if (board_.status) out += board_.status();
    return out;
  }
  return "Monitor commands: 'reset' (power-on reset, halted at the reset vector), 'cycles' (cycle and instruction "
         "counts, time and where the "
         "scenario stands).\n";
}

// -------------------------------------------------------------- finish --

void GdbServer::finish(const std::string& why) {
  if (!connection_.open()) return;
  finished_ = true;
  halt(Where::kOutside, core_.pc(), stop_packet(kSigTrap), "emulator: " + why + "\n");
  connection_.close();
}

}  // namespace emu
