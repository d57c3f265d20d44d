// The host build's run-time start-up. The firmware's RAM is put back to its
// load image, as the copy and zero loops do on the chip, then the firmware's
// main runs: the host build renames it to firmware_main (cmake/host_firmware.cmake),
// and reports call it main again.
#include "platform_runtime.h"
#include "sim/machine/firmware_ram.hpp"
#include "sim/machine/function_names.hpp"

int firmware_main();

namespace {

[[maybe_unused]] const bool g_main_named = (sim::show_function_as("firmware_main()", "main"), true);

}  // namespace

extern "C" {

uint32_t _estack;  // the table names it as on the chip; nothing reads it here

void platform_runtime_start(void) {
  sim::FirmwareRam::restore();
  firmware_main();
}

}  // extern "C"
