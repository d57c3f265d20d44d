#include "emu/gdb_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace emu {
namespace {

// Packets kept for the next stop; in all-stop mode gdb sends none while the core runs.
constexpr std::size_t kMaxQueuedFrames = 64;

}  // namespace

GdbConnection::~GdbConnection() {
  if (fd_ >= 0) ::close(fd_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool GdbConnection::listen(std::uint16_t port, std::string* error) {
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

bool GdbConnection::accept(std::string* error) {
  do {
    fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    *error = std::string("gdb server: accept: ") + std::strerror(errno);
    return false;
  }
  ::close(listen_fd_);
  listen_fd_ = -1;
  const int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

void GdbConnection::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  closed_();
}

void GdbConnection::send_raw(const std::string& bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close();
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

void GdbConnection::send_packet(const std::string& payload) {
  last_sent_ = gdb::frame_packet(payload);
  send_raw(last_sent_);
}

void GdbConnection::resend() {
  if (!last_sent_.empty()) send_raw(last_sent_);
}

// Reads what the socket holds (waiting for something when `wait`) into
// frames_; false when the connection is gone.
bool GdbConnection::receive(bool wait) {
  if (fd_ < 0) return false;
  char buffer[4096];
  ssize_t n = 0;
  do {
    n = recv(fd_, buffer, sizeof buffer, wait ? 0 : MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) {
    std::fprintf(stderr, "emulator: the debugger's connection closed; running on without it\n");
    close();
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

std::optional<gdb::Frame> GdbConnection::next_frame() {
  if (fd_ < 0) return std::nullopt;
  while (frames_.empty()) {
    if (!receive(true)) return std::nullopt;
  }
  gdb::Frame frame = std::move(frames_.front());
  frames_.pop_front();
  return frame;
}

bool GdbConnection::interrupted() {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) receive(false);
  if (!interrupt_pending_) return false;
  interrupt_pending_ = false;
  return fd_ >= 0;
}

}  // namespace emu
