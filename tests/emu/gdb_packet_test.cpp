// The gdb protocol layer on its own: framing, checksums, escaping and the
// parsing of payloads into requests, with what a broken or hostile client
// sends as well as what gdb sends.
#include "emu/gdb_packet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using emu::gdb::Decoder;
using emu::gdb::Frame;
using Kind = emu::gdb::Frame::Kind;

std::vector<Frame> decode(const std::string& bytes) {
  Decoder decoder;
  std::vector<Frame> frames;
  decoder.feed(bytes, frames);
  return frames;
}

TEST(GdbPacket, FramesAndChecksums) {
  // Checksums worked out by hand: the sum of the payload bytes modulo 256.
  EXPECT_EQ(emu::gdb::frame_packet("OK"), "$OK#9a");
  EXPECT_EQ(emu::gdb::frame_packet(""), "$#00");
  // '#', '$', '}' and '*' go out as '}' and the byte XOR 0x20; the checksum covers the escaped bytes.
  EXPECT_EQ(emu::gdb::frame_packet("a#"), "$a}\x03#e1");
  EXPECT_EQ(emu::gdb::frame_packet("*"), "$}\x0a#87");
}

TEST(GdbPacket, DecoderSplitsTheStream) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Kind> kinds;
    std::string first_payload;
  };
  const std::vector<Case> cases = {
      {"one packet", "$g#67", {Kind::kPacket}, "g"},
      {"acks, interrupt and noise around packets",
       "+x-\x03$?#3f+",
       {Kind::kAck, Kind::kNak, Kind::kInterrupt, Kind::kPacket, Kind::kAck},
       ""},
      {"bad checksum", "$g#68", {Kind::kBadChecksum}, ""},
      {"checksum not hex", "$g#zz", {Kind::kBadChecksum}, ""},
      {"escaped byte unescaped", "$X0,1:}\x03#9f", {Kind::kPacket}, "X0,1:#"},
      {"restart inside a packet", "$garbage$g#67", {Kind::kPacket}, "g"},
      {"two packets in one read", "$g#67$?#3f", {Kind::kPacket, Kind::kPacket}, "g"},
      {"0x03 inside a packet is data", "$\x03#03", {Kind::kPacket}, "\x03"},
  };
  for (const auto& c : cases) {
    const auto frames = decode(c.bytes);
    std::vector<Kind> kinds;
    kinds.reserve(frames.size());
    for (const auto& f : frames) kinds.push_back(f.kind);
    EXPECT_EQ(kinds, c.kinds) << c.name;
    if (!c.first_payload.empty() && !frames.empty()) {
      const auto packet =
          std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.kind == Kind::kPacket; });
      ASSERT_NE(packet, frames.end()) << c.name;
      EXPECT_EQ(packet->payload, c.first_payload) << c.name;
    }
  }
}

TEST(GdbPacket, DecoderKeepsStateAcrossReadsAndUnescapes) {
  Decoder decoder;
  std::vector<Frame> frames;
  const std::string packet = emu::gdb::frame_packet("X20000000,2:#}");
  for (const char c : packet) decoder.feed(std::string(1, c), frames);  // one byte per read
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].kind, Kind::kPacket);
  EXPECT_EQ(frames[0].payload, "X20000000,2:#}");
}

TEST(GdbPacket, OversizedPacketIsDroppedWithBoundedMemory) {
  Decoder decoder;
  std::vector<Frame> frames;
  decoder.feed("$", frames);
  const std::string chunk(4096, 'a');
  for (int i = 0; i < 64; ++i) decoder.feed(chunk, frames);  // 256 KiB, far over the packet size
  decoder.feed("#00$g#67", frames);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].kind, Kind::kOverflow);
  EXPECT_EQ(frames[1].kind, Kind::kPacket);
  EXPECT_EQ(frames[1].payload, "g");
}

TEST(GdbPacket, ParsesWhatGdbSends) {
  using namespace emu::gdb;
  const auto read = std::get<ReadMemory>(parse_packet("m20000010,4"));
  EXPECT_EQ(read.address, 0x2000'0010u);
  EXPECT_EQ(read.length, 4u);
  const auto write = std::get<WriteMemory>(parse_packet("M20000000,3:0aff10"));
  EXPECT_EQ(write.address, 0x2000'0000u);
  EXPECT_EQ(write.bytes, (std::vector<std::uint8_t>{0x0A, 0xFF, 0x10}));
  const auto binary = std::get<WriteMemory>(parse_packet(std::string("X20000000,2:#\0", 14)));
  EXPECT_EQ(binary.bytes, (std::vector<std::uint8_t>{'#', 0}));
  const auto reg = std::get<WriteRegister>(parse_packet("Pf=01020008"));
  EXPECT_EQ(reg.number, 15u);
  EXPECT_EQ(reg.value, 0x0800'0201u);  // little-endian on the wire
  EXPECT_EQ(std::get<ReadRegister>(parse_packet("p10")).number, 16u);
  const auto bp = std::get<Point>(parse_packet("Z0,8000130,2"));
  EXPECT_TRUE(bp.insert);
  EXPECT_EQ(bp.type, PointType::kSoftware);
  EXPECT_EQ(bp.address, 0x0800'0130u);
  const auto wp = std::get<Point>(parse_packet("z2,20000100,1"));
  EXPECT_FALSE(wp.insert);
  EXPECT_EQ(wp.type, PointType::kWrite);
  EXPECT_EQ(wp.kind, 1u);
  EXPECT_EQ(std::get<Point>(parse_packet("Z4,20000100,4;X1,0")).type, PointType::kAccess);
  EXPECT_FALSE(std::get<Resume>(parse_packet("c")).step);
  EXPECT_TRUE(std::get<Resume>(parse_packet("s")).step);
  EXPECT_EQ(std::get<Resume>(parse_packet("c8000200")).address, 0x0800'0200u);
  EXPECT_TRUE(std::get<Resume>(parse_packet("S05;8000200")).step);
  EXPECT_TRUE(std::get<Resume>(parse_packet("vCont;s:1;c")).step);
  EXPECT_FALSE(std::get<Resume>(parse_packet("vCont;C0b")).step);
  EXPECT_EQ(std::get<Monitor>(parse_packet("qRcmd,6379636c6573")).command, "cycles");
  const auto xfer = std::get<ReadObject>(parse_packet("qXfer:features:read:target.xml:0,ffb"));
  EXPECT_EQ(xfer.object, "features");
  EXPECT_EQ(xfer.annex, "target.xml");
  EXPECT_EQ(xfer.length, 0xFFBu);
  EXPECT_EQ(std::get<QuerySupported>(parse_packet("qSupported:swbreak+;hwbreak+")).features, "swbreak+;hwbreak+");
  EXPECT_TRUE(std::holds_alternative<ReadRegisters>(parse_packet("g")));
  EXPECT_TRUE(std::holds_alternative<HaltReason>(parse_packet("?")));
  EXPECT_TRUE(std::get<Kill>(parse_packet("vKill;1")).wants_reply);
  EXPECT_FALSE(std::get<Kill>(parse_packet("k")).wants_reply);
  EXPECT_EQ(std::get<FixedReply>(parse_packet("!")).reply, "OK");
  EXPECT_TRUE(std::holds_alternative<StartNoAckMode>(parse_packet("QStartNoAckMode")));
  EXPECT_EQ(std::get<FixedReply>(parse_packet("qfThreadInfo")).reply, "m1");
}

TEST(GdbPacket, RejectsBadArgumentsAndIgnoresTheUnknown) {
  using namespace emu::gdb;
  const std::vector<std::string> malformed = {
      "m",                                 // no arguments
      "m20000000",                         // no length
      "mzz,4",                             // address not hex
      "m1ffffffff,4",                      // address over 32 bits
      "m0,100000000",                      // length over 32 bits
      "M20000000,4:0aff",                  // fewer bytes than the length says
      "M20000000,1:0g",                    // data not hex
      "X20000000,5:ab",                    // binary shorter than its length
      "Pf=0102",                           // register value too short
      "Pf",                                // no value
      "G123",                              // odd number of hex digits
      "Z0,8000130",                        // no kind
      "Z0",                                // nothing
      "cxyz",                              // resume address not hex
      "Cxx",                               // bad signal
      "vCont",                             // no action
      "vCont;",                            // empty action
      "vCont;r0,10",                       // range stepping is not offered
      "qRcmd,6",                           // odd hex
      "qXfer:features:read:target.xml:0",  // no length
  };
  for (const auto& payload : malformed) {
    EXPECT_TRUE(std::holds_alternative<Malformed>(parse_packet(payload))) << payload;
  }
  for (const std::string payload : {"", "vMustReplyEmpty", "qTStatus", "Z9,0,0", "bc", "QNonStop:1", "gg"}) {
    EXPECT_TRUE(std::holds_alternative<Unknown>(parse_packet(payload))) << payload;
  }
}

TEST(GdbPacket, XferRepliesInParts) {
  const std::string doc = "0123456789";
  EXPECT_EQ(emu::gdb::xfer_reply(doc, 0, 4), "m0123");
  EXPECT_EQ(emu::gdb::xfer_reply(doc, 8, 4), "l89");
  EXPECT_EQ(emu::gdb::xfer_reply(doc, 10, 4), "l");
  EXPECT_EQ(emu::gdb::xfer_reply(doc, 0xFFFF'FFFFu, 4), "l");
}

TEST(GdbPacket, HexHelpers) {
  EXPECT_EQ(emu::gdb::word_hex(0x0800'0201u), "01020008");
  EXPECT_EQ(emu::gdb::to_hex("OK"), "4f4b");
  EXPECT_EQ(emu::gdb::from_hex("4F4b"), (std::vector<std::uint8_t>{0x4F, 0x4B}));
  EXPECT_FALSE(emu::gdb::from_hex("4"));
  EXPECT_FALSE(emu::gdb::from_hex("4x"));
}

}  // namespace
