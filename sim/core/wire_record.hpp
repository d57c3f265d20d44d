// A record of everything the firmware put on the board's wires, stamped with
// simulated time: each pin write and each SPI byte with the levels of the
// panel's D/C and reset lines at the moment it was shifted out.
//
// The record keeps the most recent events in a ring of fixed capacity, so a
// long run does not grow memory without limit; a sink sees every event as it
// happens, for writers that stream to a file. Totals count every event ever
// recorded. A refresh of the panel is about a thousand events, so pushing one
// is kept to a copy into the ring; a program that writes nothing sets no sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/sim_time.hpp"

namespace sim {

struct WireEvent {
  enum class Kind : std::uint8_t { kPinWrite, kSpiByte };

  SimTime at = 0;  // pin write: when the level changed; SPI byte: first clock edge
  Kind kind = Kind::kPinWrite;
  // Pin write
  std::uint8_t port = 0;   // 0 = port A, 1 = port B, ...
  std::uint16_t pins = 0;  // mask of the pins written
  std::uint8_t level = 0;  // 0 low, 1 high
  // SPI byte
  std::uint8_t value = 0;
  std::uint8_t dc = 0;       // level of the data/command line while the byte was shifted
  std::uint8_t reset = 0;    // level of the panel reset line
  std::uint8_t status = 0;   // status the failed transfer returned (0 = sent)
  std::uint32_t sck_hz = 0;  // SPI clock while the byte was shifted

  bool operator==(const WireEvent&) const = default;
};

class WireRecord {
 public:
  explicit WireRecord(std::size_t capacity = kDefaultCapacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  static constexpr std::size_t kDefaultCapacity = 1u << 20;

  void set_capacity(std::size_t capacity);
  void set_sink(std::function<void(const WireEvent&)> sink) { sink_ = std::move(sink); }
  void clear();

  void push(const WireEvent& event) { added(next_slot() = event); }
  // Every pin write and SPI byte comes through here, as a slot filled in
  // place, then added(): the fields go straight into the ring rather than
  // through a copy on the stack, which the ring's wide load would wait for.
  // The slot is the newest event until the next one is taken.
  WireEvent& next_slot() {
    if (full_) [[likely]] {
      WireEvent& slot = ring_[head_];
      if (++head_ == capacity_) head_ = 0;
      return slot = WireEvent{};
    }
    ring_.emplace_back();
    full_ = ring_.size() == capacity_;
    return ring_.back();
  }
  void added(const WireEvent& event) {
    ++total_;
    if (event.kind == WireEvent::Kind::kSpiByte) {
      ++total_spi_;
      if (event.status != 0) ++failed_spi_;
    }
    if (sink_) sink_(event);
  }

  // Events still held, oldest first.
  std::vector<WireEvent> events() const;
  std::vector<WireEvent> spi_bytes() const;  // only the SPI bytes, oldest first
  std::size_t held() const { return ring_.size(); }
  std::uint64_t total() const { return total_; }
  std::uint64_t total_spi_bytes() const { return total_spi_; }
  // SPI bytes whose transfer returned a failing status.
  std::uint64_t failed_spi_bytes() const { return failed_spi_; }
  std::uint64_t dropped() const { return total_ - ring_.size(); }

 private:
  std::size_t capacity_;
  std::vector<WireEvent> ring_;
  std::size_t head_ = 0;  // oldest event once the ring is full
  bool full_ = false;
  std::uint64_t total_ = 0;
  std::uint64_t total_spi_ = 0;
  std::uint64_t failed_spi_ = 0;
  std::function<void(const WireEvent&)> sink_;
};

}  // namespace sim
