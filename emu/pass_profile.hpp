// Where the core cycles and instructions of each main-loop pass go, measured
// on the emulated core from the entries of the functions that begin each
// phase: sampling (from the sampling function), drawing (from the first
// drawing call) and refresh (from the refresh call) up to the next pass. Also
// the SPI wire time of the refresh against the time the core takes for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emu/cortex_m.hpp"
#include "emu/elf_image.hpp"
#include "sim/core/wire_record.hpp"

namespace emu {

class PassProfile {
 public:
  struct Pass {
    std::uint64_t sampling = 0, drawing = 0, refresh = 0;                       // instructions
    std::uint64_t sampling_cycles = 0, drawing_cycles = 0, refresh_cycles = 0;  // core cycles
    SimTime refresh_time = 0;  // from the refresh call to the next pass
    SimTime wire_time = 0;     // SPI bytes on the wire meanwhile, at their clock
    std::uint64_t spi_bytes = 0;
  };

  // Hooks the phase entries; false with a reason when a function is missing.
  bool attach(CortexM& core, const ElfImage& image, const std::string& sampling, const std::string& drawing,
              const std::string& refresh, std::string* error);
  // Every SPI byte the board records, for the wire time.
  void spi_byte(const sim::WireEvent& event);

  // Completed passes, oldest first.
  const std::vector<Pass>& passes() const { return passes_; }

 private:
  enum class Phase { kNone, kSampling, kDrawing, kRefresh };
  void enter(Phase phase, std::uint32_t address);

  CortexM* core_ = nullptr;
  Phase phase_ = Phase::kNone;
  std::uint64_t phase_start_ = 0;
  std::uint64_t phase_start_cycles_ = 0;
  SimTime refresh_start_ = 0;
  Pass current_;
  std::vector<Pass> passes_;
};

}  // namespace emu
