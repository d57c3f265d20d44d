// The firmware's RAM on the host: its initialised data and zero-initialised
// data, gathered by the host link into two sections. Power-on puts both back
// to their start values, as the chip's run-time start-up does after reset,
// so every run starts from the same state. How the sections are found is the
// linker's affair: firmware_ram_sections.cpp.
#pragma once

#include <cstddef>

namespace sim {

struct FirmwareRam {
  // Copies the initial values of the initialised data back and zeroes the rest.
  static void restore();
  static std::size_t data_bytes();
  static std::size_t bss_bytes();
};

}  // namespace sim
