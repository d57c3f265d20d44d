// How instruction fetches from flash wait, as the flash interface's access
// control register sets it. The chip models report it when it changes; the
// emulated core charges it to every fetch.
#pragma once

#include <cstdint>

namespace chips {

struct FlashTiming {
  std::uint32_t wait_states = 0;   // LATENCY
  bool prefetch = false;           // prefetch buffer enabled
  bool instruction_cache = false;  // fetches hit a cache (F4 ART accelerator)
  std::uint32_t line_bytes = 8;    // one flash read: 64 bits on the F1, 128 on the F4
};

}  // namespace chips
