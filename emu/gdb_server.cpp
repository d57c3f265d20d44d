#include "emu/gdb_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unicorn/unicorn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace emu {
namespace {

// Instructions between two looks at the socket for Ctrl-C while running.
constexpr std::uint32_t kPollInterval = 1u << 16;
// Packets kept for the next stop; in all-stop mode gdb sends none while the core runs.
constexpr std::size_t kMaxQueuedFrames = 64;

// Signal numbers of the protocol (gdb's own numbering).
constexpr int kSigInt = 2;
constexpr int kSigTrap = 5;
constexpr int kSigSegv = 11;

// The registers in the order of the target description: r0-r12, sp, lr, pc, xpsr.
constexpr int kRegisterCount = 17;
constexpr int kEngineRegisters[kRegisterCount] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR};
constexpr std::uint32_t kPcNumber = 15;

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

struct GdbServer::Watch {
  GdbServer* server = nullptr;
  gdb::PointType type = gdb::PointType::kWrite;
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  std::vector<std::uint64_t> hooks;
};

GdbServer::GdbServer(CortexM& core, const ElfImage& image, GdbBoard board)
    : core_(core), debug_(core), image_(image), board_(std::move(board)) {}

GdbServer::~GdbServer() {
  drop_connection();
  if (listen_fd_ >= 0) close(listen_fd_);
}

// ------------------------------------------------------------ connection --

bool GdbServer::listen(std::uint16_t port, std::string* error) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    *error = std::string("gdb server: socket: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 1) != 0) {
    *error = "gdb server: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t size = sizeof address;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  return true;
}

bool GdbServer::attach(std::string* error) {
  do {
    fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    *error = std::string("gdb server: accept: ") + std::strerror(errno);
    return false;
  }
  close(listen_fd_);
  listen_fd_ = -1;
  const int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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

void GdbServer::drop_connection() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  // The core runs on at full speed without the debugger's hooks.
  for (const auto& watch : watches_) {
    for (const auto h : watch->hooks) debug_.remove_hook(h);
  }
  watches_.clear();
  breakpoints_.clear();
  stepping_ = false;
  if (code_hook_ != 0) {
    debug_.remove_hook(code_hook_);
    code_hook_ = 0;
    debug_.flush_translations();
  }
}

void GdbServer::send_raw(const std::string& bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      drop_connection();
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

void GdbServer::send_packet(const std::string& payload) {
  last_sent_ = gdb::frame_packet(payload);
  send_raw(last_sent_);
}

// Reads what the socket holds (waiting for something when `wait`) into
// frames_; false when the connection is gone.
bool GdbServer::receive_frames(bool wait) {
  if (fd_ < 0) return false;
  char buffer[4096];
  ssize_t n = 0;
  do {
    n = recv(fd_, buffer, sizeof buffer, wait ? 0 : MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) {
    std::fprintf(stderr, "emulator: the debugger's connection closed; running on without it\n");
    drop_connection();
    return false;
  }
  std::vector<gdb::Frame> decoded;
  decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), decoded);
  for (auto& frame : decoded) {
    if (frame.kind == gdb::Frame::Kind::kInterrupt) {
      interrupt_pending_ = true;
    } else if (wait || frames_.size() < kMaxQueuedFrames) {
      frames_.push_back(std::move(frame));
    }  // else: a client that floods a running target loses what gdb itself never sends then
  }
  return true;
}

bool GdbServer::poll_interrupt() {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) receive_frames(false);
  if (!interrupt_pending_) return false;
  interrupt_pending_ = false;
  return fd_ >= 0;
}

// -------------------------------------------------------------- hooks --

void GdbServer::code_hook(uc_struct*, std::uint64_t address, std::uint32_t, void* opaque) {
  auto& self = *static_cast<GdbServer*>(opaque);
  if (self.fd_ < 0) return;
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
  if (!self.breakpoints_.empty() && std::binary_search(self.breakpoints_.begin(), self.breakpoints_.end(), pc)) {
    self.halt(Where::kCodeHook, pc, stop_packet(kSigTrap, "swbreak:;"));
    return;
  }
  if (--self.poll_countdown_ == 0) {
    self.poll_countdown_ = kPollInterval;
    if (self.poll_interrupt()) self.halt(Where::kCodeHook, pc, stop_packet(kSigInt));
  }
}

void GdbServer::memory_hook(uc_struct*, int type, std::uint64_t address, int size, std::int64_t, void* opaque) {
  auto& watch = *static_cast<Watch*>(opaque);
  GdbServer& self = *watch.server;
  if (self.fd_ < 0) return;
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
    if (!message.empty()) send_packet("O" + gdb::to_hex(message));
    send_packet(stop);
  }
  bool resume = false;
  while (!resume && fd_ >= 0) {
    if (frames_.empty() && !receive_frames(true)) break;
    while (!frames_.empty() && !resume && fd_ >= 0) {
      const gdb::Frame frame = std::move(frames_.front());
      frames_.erase(frames_.begin());
      switch (frame.kind) {
        case gdb::Frame::Kind::kAck:
          break;
        case gdb::Frame::Kind::kNak:
          if (!last_sent_.empty()) send_raw(last_sent_);
          break;
        case gdb::Frame::Kind::kBadChecksum:
        case gdb::Frame::Kind::kOverflow:
          send_raw("-");
          break;
        case gdb::Frame::Kind::kInterrupt:
          break;
        case gdb::Frame::Kind::kPacket:
          if (ack_mode_) send_raw("+");
          resume = handle(gdb::parse_packet(frame.payload));
          break;
      }
    }
  }
  interrupt_pending_ = false;  // a Ctrl-C while halted asks for nothing more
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

bool GdbServer::handle(const gdb::Request& request) {
  using namespace gdb;
  if (std::holds_alternative<ReadRegisters>(request)) {
    std::string out;
    for (std::uint32_t r = 0; r < kRegisterCount; ++r) out += word_hex(read_register(r));
    send_packet(out);
  } else if (const auto* g = std::get_if<WriteRegisters>(&request)) {
    if (g->bytes.size() != 4 * kRegisterCount) {
      send_packet("E01");
      return false;
    }
    bool written = true;
    for (std::uint32_t r = 0; r < kRegisterCount; ++r) {
      const std::uint8_t* b = &g->bytes[4 * r];
      written = write_register(
                    r, b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24)) &&
                written;
    }
    send_packet(written ? "OK" : "E01");
  } else if (const auto* p = std::get_if<ReadRegister>(&request)) {
    send_packet(p->number < kRegisterCount ? word_hex(read_register(p->number)) : "E01");
  } else if (const auto* w = std::get_if<WriteRegister>(&request)) {
    if (w->number >= kRegisterCount) {
      send_packet("E01");
      return false;
    }
    send_packet(write_register(w->number, w->value) ? "OK" : "E01");
  } else if (const auto* m = std::get_if<ReadMemory>(&request)) {
    const std::uint32_t length = std::min(m->length, kMaxMemoryRead);
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < length; ++i) {
      std::uint8_t b = 0;
      if (m->address + i < m->address || !debug_.read_byte(m->address + i, b))
        break;  // stops at the end of readable memory
      bytes.push_back(b);
    }
    send_packet(bytes.empty() && length != 0 ? "E01" : to_hex(bytes.data(), bytes.size()));
  } else if (const auto* wm = std::get_if<WriteMemory>(&request)) {
    send_packet(debug_.write_bytes(wm->address, wm->bytes) ? "OK" : "E01");
  } else if (const auto* r = std::get_if<Resume>(&request)) {
    if (finished_) {
      // Nothing is left to run: the scenario is over.
      send_packet("W00");
      drop_connection();
      return true;
    }
    if (r->address && !write_register(kPcNumber, *r->address)) {
      send_packet("E01");
      return false;
    }
    stepping_ = r->step;
    return true;
  } else if (const auto* point = std::get_if<Point>(&request)) {
    send_packet(insert_point(*point));
  } else if (std::holds_alternative<QuerySupported>(request)) {
    // vContSupported: gdb then steps with vCont;s, which stops on the next
    // instruction the core executes, in a handler as after an exception
    // return. Without it gdb steps by breakpoints it works out itself, and
    // knows no better than to put one at the EXC_RETURN value.
    send_packet("PacketSize=" + hex32(static_cast<std::uint32_t>(kMaxPacket)) +
                ";qXfer:features:read+;swbreak+;hwbreak+;QStartNoAckMode+;vContSupported+");
  } else if (const auto* x = std::get_if<ReadObject>(&request)) {
    if (x->object == "features" && x->annex == "target.xml") {
      send_packet(xfer_reply(target_xml(), x->offset, x->length));
    } else {
      send_packet("E00");
    }
  } else if (const auto* mon = std::get_if<Monitor>(&request)) {
    send_packet(to_hex(monitor(mon->command)));
  } else if (std::holds_alternative<HaltReason>(request)) {
    send_packet(stop_reply_);
  } else if (std::holds_alternative<Detach>(request)) {
    send_packet("OK");
    drop_connection();
    return true;
  } else if (const auto* kill = std::get_if<Kill>(&request)) {
    if (kill->wants_reply) send_packet("OK");
    std::fprintf(stderr, "emulator: the debugger killed the session; running on without it\n");
    drop_connection();
    return true;
  } else if (std::holds_alternative<StartNoAckMode>(request)) {
    send_packet("OK");
    ack_mode_ = false;
  } else if (const auto* fixed = std::get_if<FixedReply>(&request)) {
    send_packet(fixed->reply);
  } else if (std::holds_alternative<Malformed>(request)) {
    send_packet("E01");
  } else {
    send_packet("");  // not supported
  }
  return false;
}

// ----------------------------------------------------- registers, memory --

std::uint32_t GdbServer::read_register(std::uint32_t number) const {
  if (number == kPcNumber) return halt_pc_;  // the engine's own PC is stale at some stops
  return debug_.reg(kEngineRegisters[number]);
}

bool GdbServer::write_register(std::uint32_t number, std::uint32_t value) {
  if (number == kPcNumber) {
    if ((value & ~1u) == halt_pc_) return true;
    // Stopped at a watchpoint the accessing instruction is half done: step it first.
    if (where_ == Where::kMemoryHook) return false;
    pc_changed_ = true;
    halt_pc_ = value & ~1u;
    return true;
  }
  if (number == 16) {
    // xPSR: the flags and the IT/ICI bits; the exception number stays the core's.
    const std::uint32_t old = debug_.reg(UC_ARM_REG_XPSR);
    value = (value & 0xFE00'FC00u) | (old & 0x0100'01FFu);
  }
  // r13 is the stack pointer in use; the engine keeps the other one banked.
  debug_.set_reg(kEngineRegisters[number], value);
  return true;
}

std::string GdbServer::insert_point(const gdb::Point& point) {
  using gdb::PointType;
  if (point.type == PointType::kSoftware || point.type == PointType::kHardware) {
    const std::uint32_t a = point.address & ~1u;
    const auto it = std::lower_bound(breakpoints_.begin(), breakpoints_.end(), a);
    if (point.insert && (it == breakpoints_.end() || *it != a)) breakpoints_.insert(it, a);
    if (!point.insert && it != breakpoints_.end() && *it == a) breakpoints_.erase(it);
    return "OK";
  }
  const auto& c = core_.config();
  const auto same = [&](const std::unique_ptr<Watch>& w) {
    return w->type == point.type && w->address == point.address && w->length == point.kind;
  };
  if (!point.insert) {
    const auto it = std::find_if(watches_.begin(), watches_.end(), same);
    if (it != watches_.end()) {
      for (const auto h : (*it)->hooks) debug_.remove_hook(h);
      watches_.erase(it);
    }
    return "OK";
  }
  // Watchpoints cover SRAM, where the firmware's variables live.
  if (point.kind == 0 || point.address < c.sram_base || point.address - c.sram_base >= c.sram_size ||
      point.kind > c.sram_size - (point.address - c.sram_base)) {
    return "E01";
  }
  if (std::find_if(watches_.begin(), watches_.end(), same) != watches_.end()) return "OK";
  auto watch = std::make_unique<Watch>();
  watch->server = this;
  watch->type = point.type;
  watch->address = point.address;
  watch->length = point.kind;
  const std::uint64_t begin = point.address >= c.sram_base + 3 ? point.address - 3 : c.sram_base;
  const std::uint64_t end = point.address + point.kind - 1;
  const auto add = [&](bool writes) {
    if (const std::uint64_t h = debug_.hook_accesses(writes, begin, end, &GdbServer::memory_hook, watch.get()); h != 0)
      watch->hooks.push_back(h);
  };
  if (point.type != PointType::kRead) add(true);
  if (point.type != PointType::kWrite) add(false);
  watches_.push_back(std::move(watch));
  return "OK";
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

std::string GdbServer::target_xml() const {
  // The M-profile core registers, which tells gdb the core has an xPSR and no CPSR.
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
      "<architecture>arm</architecture>\n<feature name=\"org.gnu.gdb.arm.m-profile\">\n";
  for (int r = 0; r <= 12; ++r) xml += "<reg name=\"r" + std::to_string(r) + "\" bitsize=\"32\"/>\n";
  xml +=
      "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n<reg name=\"lr\" bitsize=\"32\"/>\n"
      "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n<reg name=\"xpsr\" "
      "bitsize=\"32\"/>\n</feature>\n</target>\n";
  return xml;
}

// -------------------------------------------------------------- finish --

void GdbServer::finish(const std::string& why) {
  if (fd_ < 0) return;
  finished_ = true;
  halt(Where::kOutside, core_.pc(), stop_packet(kSigTrap), "emulator: " + why + "\n");
  drop_connection();
}

}  // namespace emu
