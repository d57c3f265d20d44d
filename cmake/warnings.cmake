# Warnings are errors everywhere; the firmware gets the stricter set that the
# chip build uses too.
add_library(rc_warnings INTERFACE)
target_compile_options(rc_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wundef -Wimplicit-fallthrough -Wdouble-promotion -Werror)

add_library(rc_firmware_flags INTERFACE)
target_link_libraries(rc_firmware_flags INTERFACE rc_warnings)
target_compile_options(rc_firmware_flags INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti -fno-threadsafe-statics>
  # Single-precision steps stay separate roundings, as on the chip's
  # software floating point.
  -ffp-contract=off)
