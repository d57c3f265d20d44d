#include "sim/core/wire_record.hpp"

namespace sim {

void WireRecord::set_capacity(std::size_t capacity) {
  capacity_ = capacity == 0 ? 1 : capacity;
  clear();
}

void WireRecord::clear() {
  ring_.clear();
  head_ = 0;
  full_ = false;
  total_ = 0;
  total_spi_ = 0;
  failed_spi_ = 0;
}

std::vector<WireEvent> WireRecord::events() const {
  std::vector<WireEvent> out;
  out.reserve(ring_.size());
  for (std::size_t i = 0; i < ring_.size(); ++i) out.push_back(ring_[(head_ + i) % ring_.size()]);
  return out;
}

std::vector<WireEvent> WireRecord::spi_bytes() const {
  std::vector<WireEvent> out;
  for (const auto& e : events()) {
    if (e.kind == WireEvent::Kind::kSpiByte) out.push_back(e);
  }
  return out;
}

}  // namespace sim
