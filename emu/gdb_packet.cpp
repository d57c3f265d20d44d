/*
 * Turns the debugger's byte stream into frames and a frame's payload into a typed request, and
 * builds the packets and hex text that go back. Received bytes enter through Decoder::feed, which
 * undoes the escapes and checks the sum; the payload of a good packet then goes to parse_packet,
 * which picks a helper by its first character. Failures travel as values: a bad number or bad hex
 * becomes nullopt or false in the helpers and Malformed in the request, while an unsupported
 * packet becomes Unknown. Only the Decoder keeps state between calls; the parsers and formatters
 * depend on their arguments alone.
 */
#include "emu/gdb_packet.hpp"

#include <algorithm>
#include <array>

namespace emu::gdb {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

// Accepts both cases, though kDigits writes lower case only. The result is signed so that -1 can
// mark a character that is no digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A hex number of at most 32 bits filling all of `text`.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(d);
    // Checked after each digit, so the 64-bit value cannot wrap however long the text is. Leading
    // zeros are harmless: "000000001" is 1, while "100000000" is refused.
    if (value > 0xFFFF'FFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// A text shorter than the prefix compares unequal, because substr clips the count to what is
// there.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "ADDR,LENGTH" followed by `end` (or the end of the text when end is 0); the rest after `end` in `rest`.
bool address_length(std::string_view text, char end, std::uint32_t& address, std::uint32_t& length,
                    std::string_view* rest) {
  // Only the first comma, and then the first `end` after it, act as separators, so binary data in
  // `rest` may contain either character. With end ':' the text "20000000,4:abcd" gives address
  // 0x20000000, length 4 and rest "abcd".
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  std::string_view length_text = text.substr(comma + 1);
  if (end != 0) {
    const auto stop = length_text.find(end);
    if (stop == std::string_view::npos) return false;
    if (rest != nullptr) *rest = length_text.substr(stop + 1);
    length_text = length_text.substr(0, stop);
  }
  const auto a = parse_u32(text.substr(0, comma));
  const auto l = parse_u32(length_text);
  // Address and length are written only when both parse, but `rest` may already be set when this
  // returns false.
  if (!a || !l) return false;
  address = *a;
  length = *l;
  return true;
}

// c/s/C/S with an optional resume address ("cADDR", "Csig;ADDR").
Request parse_resume(std::string_view payload) {
  // Reads payload[0] unchecked: parse_packet has already turned away the empty payload.
  const bool step = payload[0] == 's' || payload[0] == 'S';
  std::string_view rest = payload.substr(1);
  if (payload[0] == 'C' || payload[0] == 'S') {
    const auto semicolon = rest.find(';');
    // The signal must be valid hex but is then dropped, since Resume has no field for it. Without
    // a semicolon find gives npos, and substr takes the whole remainder as the signal.
    if (!parse_u32(rest.substr(0, semicolon))) return Malformed{"bad signal number"};
    rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
  }
  Resume resume{step, std::nullopt};
  // No address leaves the optional empty, which means going on from the current PC.
  if (!rest.empty()) {
    const auto address = parse_u32(rest);
    if (!address) return Malformed{"bad resume address"};
    resume.address = *address;
  }
  return resume;
}

// vCont;ACTION[:THREAD][;ACTION...]: the target has one thread, so the first action decides.
Request parse_vcont(std::string_view actions) {
  if (actions.empty() || actions[0] != ';') return Malformed{"vCont without an action"};
  std::string_view action = actions.substr(1);
  // Cuts at the next ';' first and then at ':', so ";s:1;c" becomes "s:1" and then "s", a single
  // step.
  action = action.substr(0, action.find(';'));
  action = action.substr(0, action.find(':'));
  if (action == "c" || action == "s") return Resume{action == "s", std::nullopt};
  if (action.empty()) return Malformed{"vCont without an action"};
  // The empty action was returned above, so action[0] exists here. "C05" continues and "S05"
  // steps, both without their signal.
  if ((action[0] == 'C' || action[0] == 'S') && parse_u32(action.substr(1)))
    return Resume{action[0] == 'S', std::nullopt};
  if (action == "t") return FixedReply{"OK"};  // stop: the target is stopped already when it can read this
  return Malformed{"unsupported vCont action"};
}

Request parse_point(std::string_view payload) {
  // Ztype,addr,kind[;conditions]: conditions are not supported and ignored.
  const bool insert = payload[0] == 'Z';
  std::string_view body = payload.substr(1);
  body = body.substr(0, body.find(';'));
  const auto first = body.find(',');
  if (first == std::string_view::npos) return Malformed{"breakpoint without an address"};
  const auto type = parse_u32(body.substr(0, first));
  std::uint32_t address = 0, kind = 0;
  // The third field has the same form as a length, so address_length reads it as the kind.
  // "Z2,20000000,4" inserts a kWrite point at 0x20000000 with kind 4.
  if (!type || !address_length(body.substr(first + 1), 0, address, kind, nullptr))
    return Malformed{"bad breakpoint arguments"};
  // Must come before the cast: PointType has the values 0 to 4 in the protocol's order, and a
  // larger number would name no enumerator.
  if (*type > 4) return Unknown{};
  return Point{insert, static_cast<PointType>(*type), address, kind};
}

Request parse_query(std::string_view payload) {
  if (starts_with(payload, "qSupported")) {
    // Skips the 10 characters of "qSupported" and the ':' after them. The size test keeps substr
    // from throwing when no feature list follows.
    return QuerySupported{std::string(payload.size() > 11 ? payload.substr(11) : std::string_view{})};
  }
  if (starts_with(payload, "qXfer:")) {
    // qXfer:object:read:annex:offset,length
    std::string_view rest = payload.substr(6);
    const auto c1 = rest.find(':');
    if (c1 == std::string_view::npos) return Malformed{"bad qXfer"};
    const std::string_view object = rest.substr(0, c1);
    rest = rest.substr(c1 + 1);
    // Operations other than read, such as write, are answered as unsupported rather than
    // malformed.
    if (!starts_with(rest, "read:")) return Unknown{};
    rest = rest.substr(5);
    const auto c2 = rest.find(':');
    if (c2 == std::string_view::npos) return Malformed{"bad qXfer"};
    ReadObject read{std::string(object), std::string(rest.substr(0, c2)), 0, 0};
    if (!address_length(rest.substr(c2 + 1), 0, read.offset, read.length, nullptr))
      return Malformed{"bad qXfer offset or length"};
    return read;
  }
  if (starts_with(payload, "qRcmd,")) {
    const auto bytes = from_hex(payload.substr(6));
    if (!bytes) return Malformed{"monitor command not in hex"};
    return Monitor{std::string(bytes->begin(), bytes->end())};
  }
  if (payload == "qAttached") return FixedReply{"1"};  // attached to a running target: detach, not kill, on quit
  if (payload == "qC") return FixedReply{"QC1"};
  if (payload == "qfThreadInfo") return FixedReply{"m1"};
  if (payload == "qsThreadInfo") return FixedReply{"l"};
  if (starts_with(payload, "qSymbol")) return FixedReply{"OK"};
  return Unknown{};
}

}  // namespace

// State is kept in members, so a packet may be split anywhere across calls, even between its two
// checksum digits.
void Decoder::feed(std::string_view bytes, std::vector<Frame>& out) {
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kIdle:
        if (c == '$') {
          state_ = State::kPayload;
          payload_.clear();
          escaped_ = overflow_ = false;
          sum_ = 0;
        } else if (byte == 0x03) {
          out.push_back({Frame::Kind::kInterrupt, {}});
        } else if (c == '+') {
          out.push_back({Frame::Kind::kAck, {}});
        } else if (c == '-') {
          out.push_back({Frame::Kind::kNak, {}});
        }
        break;
      case State::kPayload:
        // Tested before the escape state, because a '#' in the data is sent as '}' and 0x03; a
        // bare one ends the payload.
        if (c == '#') {
          state_ = State::kChecksumHigh;
          break;
        }
        if (c == '$') {  // a new start: the debugger gave up on the packet before
          payload_.clear();
          escaped_ = overflow_ = false;
          sum_ = 0;
          break;
        }
        // The sum covers the bytes as sent, including '}' and the still escaped byte after it, and
        // wraps modulo 256.
        sum_ = static_cast<std::uint8_t>(sum_ + byte);
        if (escaped_) {
          escaped_ = false;
          if (!overflow_) payload_.push_back(static_cast<char>(byte ^ 0x20u));
        } else if (c == '}') {
          escaped_ = true;
        } else if (!overflow_) {
          payload_.push_back(c);
        }
        // A payload of exactly kMaxPacket bytes still passes. One more drops the contents, and the
        // flag then stops further storing while the rest is read through to its checksum.
        if (payload_.size() > kMaxPacket) {
          overflow_ = true;
          payload_.clear();
        }
        break;
      case State::kChecksumHigh:
        // A bad high digit is remembered as -1 instead of returning to idle at once, so the low
        // digit is still consumed as part of this packet.
        checksum_ = hex_digit(c) < 0 ? -1 : hex_digit(c) * 16;
        state_ = State::kChecksumLow;
        break;
      case State::kChecksumLow: {
        // For "$OK#9a" the sum is 0x4F + 0x4B = 0x9A, and the digits give 144 + 10 = 154, the same
        // value.
        const bool good = checksum_ >= 0 && hex_digit(c) >= 0 && checksum_ + hex_digit(c) == sum_;
        state_ = State::kIdle;
        // Overflow is tested first, since the payload is already gone even if the checksum
        // matches.
        if (overflow_) {
          out.push_back({Frame::Kind::kOverflow, {}});
        } else if (!good) {
          out.push_back({Frame::Kind::kBadChecksum, {}});
        } else {
          out.push_back({Frame::Kind::kPacket, std::move(payload_)});
        }
        // Gives the string a known empty state again after the move above.
        payload_.clear();
        break;
      }
    }
  }
}

std::string frame_packet(std::string_view payload) {
  std::string out = "$";
  std::uint8_t sum = 0;
  // Payload bytes pass through here so that the sum counts them as sent, escapes included; the
  // leading '$' and the trailer are added outside it.
  const auto put = [&](char c) {
    out.push_back(c);
    sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  };
  for (const char c : payload) {
    // '*' is escaped as well because the debugger would read it as a run-length mark in a reply.
    // It goes out as '}' and 0x0A.
    if (c == '$' || c == '#' || c == '}' || c == '*') {
      put('}');
      put(static_cast<char>(static_cast<std::uint8_t>(c) ^ 0x20u));
    } else {
      put(c);
    }
  }
  out.push_back('#');
  out.push_back(kDigits[sum >> 4]);
  out.push_back(kDigits[sum & 15u]);
  return out;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
  std::string out;
  out.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15u]);
  }
  return out;
}

std::string to_hex(std::string_view text) {
  return to_hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::string word_hex(std::uint32_t value) {
  // Shifting fixes the byte order whatever the host's is: 0x08000100 becomes "00010008".
  const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                          static_cast<std::uint8_t>(value >> 16),
                                          static_cast<std::uint8_t>(value >> 24)};
  return to_hex(bytes.data(), bytes.size());
}

namespace {

// "M" and "X" share their "ADDR,LENGTH:" head; the data after it is hex in
// one and raw bytes in the other (the framing has already undone escapes).
Request parse_memory_write(std::string_view args, bool binary) {
  WriteMemory write;
  std::uint32_t length = 0;
  std::string_view data;
  if (!address_length(args, ':', write.address, length, &data)) {
    return Malformed{binary ? "bad binary memory write" : "bad memory write"};
  }
  if (binary) {
    write.bytes.assign(data.begin(), data.end());
  } else {
    auto bytes = from_hex(data);
    if (!bytes) return Malformed{"memory write data not in hex"};
    write.bytes = std::move(*bytes);
  }
  // Compares decoded bytes, not characters: "M20000000,2:beef" carries two. A length of 0 with no
  // data passes and gives an empty write.
  if (write.bytes.size() != length) {
    return Malformed{binary ? "binary write data does not match its length"
                            : "memory write data does not match its length"};
  }
  return write;
}

}  // namespace

Request parse_packet(std::string_view payload) {
  // Also guards the helpers: substr(1) would throw on an empty payload, and several of them read
  // payload[0].
  if (payload.empty()) return Unknown{};
  const std::string_view args = payload.substr(1);
  switch (payload[0]) {
    case 'g':
      return payload.size() == 1 ? Request{ReadRegisters{}} : Request{Unknown{}};
    case 'G': {
      auto bytes = from_hex(args);
      if (!bytes) return Malformed{"register values not in hex"};
      return WriteRegisters{std::move(*bytes)};
    }
    case 'p': {
      const auto n = parse_u32(args);
      if (!n) return Malformed{"bad register number"};
      return ReadRegister{*n};
    }
    case 'P': {
      const auto eq = args.find('=');
      if (eq == std::string_view::npos) return Malformed{"register write without '='"};
      const auto n = parse_u32(args.substr(0, eq));
      const auto bytes = from_hex(args.substr(eq + 1));
      // The value must be exactly four bytes, lowest first: "Pf=00010008" writes 0x08000100 to
      // register 15.
      if (!n || !bytes || bytes->size() != 4) return Malformed{"bad register write"};
      const auto& b = *bytes;
      return WriteRegister{
          *n, b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24)};
    }
    case 'm': {
      ReadMemory read;
      if (!address_length(args, 0, read.address, read.length, nullptr)) return Malformed{"bad memory read"};
      return read;
    }
    case 'M':
      return parse_memory_write(args, false);
    case 'X':
      return parse_memory_write(args, true);
    case 'c':
    case 's':
    case 'C':
    case 'S':
      return parse_resume(payload);
    case 'Z':
    case 'z':
      return parse_point(payload);
    case '?':
      return HaltReason{};
    case 'D':
      return Detach{};
    case 'k':
      return Kill{false};
    case '!':  // extended mode: the same stub, so `target extended-remote` works too
    case 'H':  // one thread: selecting it
    case 'T':  // or asking whether it lives
      return FixedReply{"OK"};
    case 'q':
      return parse_query(payload);
    case 'Q':
      if (payload == "QStartNoAckMode") return StartNoAckMode{};
      return Unknown{};
    case 'v':
      // Must precede the prefix test below, which would pass "?" to parse_vcont and get Malformed.
      if (payload == "vCont?") return FixedReply{"vCont;c;C;s;S"};
      if (starts_with(payload, "vCont")) return parse_vcont(payload.substr(5));
      if (starts_with(payload, "vKill")) return Kill{true};
      return Unknown{};
    default:
      return Unknown{};
  }
}

std::string xfer_reply(std::string_view document, std::uint32_t offset, std::uint32_t length) {
  // Covers an empty document and a read that starts at the end, and keeps the subtraction below
  // from wrapping.
  if (offset >= document.size()) return "l";
  const std::size_t left = document.size() - offset;
  // The cap leaves room for the leading letter. Of a 20000-byte document, a read of 16384 at
  // offset 0 returns "m" and 16320 bytes; the next, at 16320, returns "l" and the remaining 3680.
  const std::size_t take = std::min<std::size_t>({left, length, kMaxPacket - 64});
  return (take < left ? "m" : "l") + std::string(document.substr(offset, take));
}

}  // namespace emu::gdb
