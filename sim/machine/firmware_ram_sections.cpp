// The firmware's RAM in sections of its own, whose bounds the linker names
// __start_fw_data, __stop_fw_data and the same for fw_bss. An ELF link
// gathers them with the linker script cmake/host_firmware.cmake writes; a
// WebAssembly link, which has no scripts, by the names the firmware's
// objects give their data segments (tools/web/firmware_segments.py).
#include <cstdint>
#include <vector>

#include "sim/machine/firmware_ram.hpp"

extern "C" {
extern unsigned char __start_fw_data[];
extern unsigned char __stop_fw_data[];
extern unsigned char __start_fw_bss[];
extern unsigned char __stop_fw_bss[];
}

namespace sim {
namespace {

// The sections include the sanitizers' red zones around each variable, which
// an instrumented copy would report; these loops are left uninstrumented.
__attribute__((no_sanitize("address"))) void copy_bytes(unsigned char* to, const unsigned char* from, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
}

__attribute__((no_sanitize("address"))) void zero_bytes(unsigned char* to, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) to[i] = 0;
}

// The load image of the initialised data, taken before any firmware ran.
const std::vector<unsigned char>& initial_data() {
  static const std::vector<unsigned char> image = [] {
    std::vector<unsigned char> bytes(FirmwareRam::data_bytes());
    copy_bytes(bytes.data(), __start_fw_data, bytes.size());
    return bytes;
  }();
  return image;
}

// Take the image at program start, before a test or tool can run firmware code.
[[maybe_unused]] const bool g_image_taken = !initial_data().empty() || true;

}  // namespace

std::size_t FirmwareRam::data_bytes() { return static_cast<std::size_t>(__stop_fw_data - __start_fw_data); }
std::size_t FirmwareRam::bss_bytes() { return static_cast<std::size_t>(__stop_fw_bss - __start_fw_bss); }

void FirmwareRam::restore() {
  const auto& image = initial_data();
  copy_bytes(__start_fw_data, image.data(), image.size());
  zero_bytes(__start_fw_bss, bss_bytes());
}

}  // namespace sim
