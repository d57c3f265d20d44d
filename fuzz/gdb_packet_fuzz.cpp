// Fuzzer of the gdb remote protocol's byte side: any stream from a client,
// cut into reads anywhere, decodes into frames within the packet limit;
// every packet framed again decodes to the same payload; every payload
// parses into some request; hex that decodes encodes back to itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_fail.hpp"
#include "emu/gdb_packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  emu::gdb::Decoder decoder;
  std::vector<emu::gdb::Frame> frames;
  while (in.remaining_bytes() > 0) {
    const std::string chunk = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(1, 64));
    decoder.feed(chunk, frames);
  }
  for (const auto& frame : frames) {
    if (frame.payload.size() > emu::gdb::kMaxPacket) fuzz::fail("a payload over the packet limit");
    if (frame.kind != emu::gdb::Frame::Kind::kPacket) continue;

    emu::gdb::Decoder again;
    std::vector<emu::gdb::Frame> round;
    again.feed(emu::gdb::frame_packet(frame.payload), round);
    if (round.size() != 1 || round[0].kind != emu::gdb::Frame::Kind::kPacket || round[0].payload != frame.payload) {
      fuzz::fail("a framed payload does not decode to itself");
    }

    (void)emu::gdb::parse_packet(frame.payload);

    if (const auto bytes = emu::gdb::from_hex(frame.payload)) {
      std::string lower = frame.payload;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (emu::gdb::to_hex(bytes->data(), bytes->size()) != lower) fuzz::fail("hex does not encode back to itself");
    }
    const std::string reply =
        emu::gdb::xfer_reply(frame.payload, static_cast<std::uint32_t>(frame.payload.size() / 3), 100);
    if (reply.empty() || reply.size() > 101) fuzz::fail("an xfer reply of the wrong size");
  }
  return 0;
}
