// Writes the panel bus as a value change dump, the format PulseView, GTKWave
// and sigrok-cli read: SCK, MOSI, D/C (PB12) and RES (PB14), each SPI byte
// shifted out bit by bit at its SPI clock in mode 0 (data set up before the
// rising edge, MSB first). Time unit 1 ns.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "sim/core/wire_record.hpp"

namespace session {

class VcdWriter {
 public:
  bool open(const std::string& path, std::string* error);
  void write(const sim::WireEvent& event);
  void close();
  bool is_open() const { return out_.is_open(); }

 private:
  void change(std::uint64_t ns, char id, int level);

  std::ofstream out_;
  std::uint64_t last_ns_ = 0;
  bool time_written_ = false;
  int sck_ = 0, mosi_ = 0, dc_ = 0, res_ = 0;
};

}  // namespace session
