// The gdb remote serial protocol as bytes and requests, with no socket and
// no target behind it: the framing of packets ("$payload#checksum"), the
// acknowledgements, the interrupt byte, the escaping of binary data, and the
// parsing of a payload into a typed request that the debug server carries
// out. Everything here takes arbitrary bytes from an untrusted client: it
// never reads outside its input, never grows without bound and reports
// what it cannot make sense of instead of guessing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace emu::gdb {

// The largest payload accepted or sent (advertised to the debugger as PacketSize).
inline constexpr std::size_t kMaxPacket = 16384;
// The most memory one read returns; hex doubles it, and the reply must fit a packet.
inline constexpr std::uint32_t kMaxMemoryRead = kMaxPacket / 2 - 16;

// What a run of bytes from the debugger carried.
struct Frame {
  enum class Kind : std::uint8_t {
    kPacket,       // a packet with a good checksum; `payload` unescaped
    kBadChecksum,  // a packet whose checksum does not match: answer '-'
    kOverflow,     // a packet longer than kMaxPacket: dropped, answer '-'
    kInterrupt,    // the 0x03 byte outside a packet (Ctrl-C)
    kAck,          // '+'
    kNak,          // '-': the last packet sent should go again
  };
  Kind kind = Kind::kPacket;
  std::string payload;
};

// Splits a byte stream into frames. Bytes between packets other than the
// acknowledgements and the interrupt are line noise and are skipped.
class Decoder {
 public:
  // Appends the frames that `bytes` complete to `out`.
  void feed(std::string_view bytes, std::vector<Frame>& out);

 private:
  enum class State : std::uint8_t { kIdle, kPayload, kChecksumHigh, kChecksumLow };
  State state_ = State::kIdle;
  std::string payload_;
  bool escaped_ = false;
  bool overflow_ = false;
  std::uint8_t sum_ = 0;
  int checksum_ = 0;
};

// "$payload#xx" with '$', '#', '}' and '*' in the payload escaped.
std::string frame_packet(std::string_view payload);

std::string to_hex(const std::uint8_t* bytes, std::size_t size);
std::string to_hex(std::string_view text);
// Pairs of hex digits to bytes; nullopt on an odd length or a non-hex digit.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view hex);
// A little-endian 32-bit register value as the protocol sends it.
std::string word_hex(std::uint32_t value);

// --- requests ----------------------------------------------------------

struct ReadRegisters {};  // g
struct WriteRegisters {   // G
  std::vector<std::uint8_t> bytes;
};
struct ReadRegister {  // p
  std::uint32_t number = 0;
};
struct WriteRegister {  // P
  std::uint32_t number = 0;
  std::uint32_t value = 0;
};
struct ReadMemory {  // m
  std::uint32_t address = 0;
  std::uint32_t length = 0;
};
struct WriteMemory {  // M, X
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
};
// c, s, C, S, vCont: go on, or execute one instruction; an address resumes there.
struct Resume {
  bool step = false;
  std::optional<std::uint32_t> address;
};
enum class PointType : std::uint8_t { kSoftware, kHardware, kWrite, kRead, kAccess };
struct Point {  // Z, z
  bool insert = true;
  PointType type = PointType::kSoftware;
  std::uint32_t address = 0;
  std::uint32_t kind = 0;  // breakpoints: instruction size; watchpoints: bytes watched
};
struct QuerySupported {  // qSupported
  std::string features;
};
struct ReadObject {  // qXfer:OBJECT:read:ANNEX:OFFSET,LENGTH
  std::string object;
  std::string annex;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};
struct Monitor {  // qRcmd, the command decoded from hex
  std::string command;
};
struct HaltReason {};  // ?
struct Detach {};      // D
struct Kill {          // k (no reply), vKill ("OK")
  bool wants_reply = false;
};
struct StartNoAckMode {};  // QStartNoAckMode
// Packets whose answer does not depend on the target (threads, symbols, ...).
struct FixedReply {
  std::string reply;
};
struct Unknown {};  // answered with the empty packet, as the protocol asks
struct Malformed {  // a known packet with bad arguments: answered "E01"
  std::string why;
};

using Request = std::variant<ReadRegisters, WriteRegisters, ReadRegister, WriteRegister, ReadMemory, WriteMemory,
                             Resume, Point, QuerySupported, ReadObject, Monitor, HaltReason, Detach, Kill,
                             StartNoAckMode, FixedReply, Unknown, Malformed>;

// Parses one packet's (unescaped) payload.
Request parse_packet(std::string_view payload);

// The reply to a qXfer read of `document` at `offset`, `length`: "m" and a
// part when more follows, "l" and the rest at the end.
std::string xfer_reply(std::string_view document, std::uint32_t offset, std::uint32_t length);

}  // namespace emu::gdb
