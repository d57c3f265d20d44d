// The gdb stub's connection: one debugger on a loopback TCP port, spoken to
// in the remote protocol's framing (gdb_packet.hpp). It sends packets and
// acknowledgements, resends the last packet on a '-', queues the packets
// that arrive and notices Ctrl-C, which gdb sends as a lone byte while the
// target runs. Listens on 127.0.0.1 only: never reachable from another
// machine.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "emu/gdb_packet.hpp"

namespace emu {

class GdbConnection {
 public:
  // `closed` runs each time an open connection closes, whether the debugger
  // went away or close() was asked for.
  explicit GdbConnection(std::function<void()> closed) : closed_(std::move(closed)) {}
  ~GdbConnection();
  GdbConnection(const GdbConnection&) = delete;
  GdbConnection& operator=(const GdbConnection&) = delete;

  // Opens 127.0.0.1:`port` (0: a free port the system picks); false with a reason.
  bool listen(std::uint16_t port, std::string* error);
  std::uint16_t port() const { return port_; }
  // Waits for the debugger; the port then takes no other. False with a reason.
  bool accept(std::string* error);
  bool open() const { return fd_ >= 0; }
  void close();

  void send_packet(const std::string& payload);
  void send_raw(const std::string& bytes);
  // The last packet again (the debugger answered '-').
  void resend();
  // After QStartNoAckMode: packets are no longer acknowledged.
  void stop_acknowledging() { ack_mode_ = false; }
  bool acknowledging() const { return ack_mode_; }

  // The next frame received, waiting for one; nothing once the connection
  // is gone.
  std::optional<gdb::Frame> next_frame();
  // While the core runs: whether Ctrl-C has arrived since the last look,
  // without waiting.
  bool interrupted();
  // Forgets a Ctrl-C that came while the core was halted.
  void forget_interrupt() { interrupt_pending_ = false; }

 private:
  bool receive(bool wait);

  std::function<void()> closed_;
  int listen_fd_ = -1;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  bool ack_mode_ = true;
  std::string last_sent_;
  gdb::Decoder decoder_;
  std::deque<gdb::Frame> frames_;  // received, not yet handled
  bool interrupt_pending_ = false;
};

}  // namespace emu
