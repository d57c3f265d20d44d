# How the host build runs a firmware (docs/host-simulation.md): its sources
# in a library whose RAM the simulated board puts back to its load image at
# every power-on, its main renamed so that a host program keeps its own, the
# whole of it linked as on the chip, and its functions exported so that the
# simulator's reports can name them.

set(RC_FIRMWARE_RAM_SCRIPT ${CMAKE_BINARY_DIR}/firmware_ram.ld)
set_property(GLOBAL PROPERTY RC_FIRMWARE_RAM_TARGETS "")

# The data and bss of `target`'s objects are firmware RAM. A program that
# links it exports its symbols, for the names in reports and stops.
function(rc_firmware_ram target)
  set_property(GLOBAL APPEND PROPERTY RC_FIRMWARE_RAM_TARGETS ${target})
  if(EMSCRIPTEN)
    # No linker script in WebAssembly: each object's data segments are
    # renamed as it is compiled, and no names are exported.
    set_target_properties(${target} PROPERTIES
      C_COMPILER_LAUNCHER "${Python3_EXECUTABLE};${PROJECT_SOURCE_DIR}/tools/web/firmware_segments.py"
      CXX_COMPILER_LAUNCHER "${Python3_EXECUTABLE};${PROJECT_SOURCE_DIR}/tools/web/firmware_segments.py")
  else()
    target_link_options(${target} INTERFACE LINKER:--export-dynamic)
  endif()
endfunction()

# rc_host_firmware(NAME SOURCES <file>... MAIN <file> INCLUDES <dir>... PLATFORM <library>)
# makes fw_NAME, the firmware on the host's platform library, and NAME_host,
# what a host program links to run it.
function(rc_host_firmware name)
  cmake_parse_arguments(ARG "" "MAIN;PLATFORM" "SOURCES;INCLUDES" ${ARGN})
  add_library(fw_${name} STATIC ${ARG_SOURCES})
  target_include_directories(fw_${name} PUBLIC ${ARG_INCLUDES})
  target_link_libraries(fw_${name} PUBLIC ${ARG_PLATFORM} PRIVATE rc_firmware_flags)
  # The run-time start (host/runtime.cpp) enters the firmware here.
  set_source_files_properties(${ARG_MAIN} PROPERTIES COMPILE_DEFINITIONS main=firmware_main)
  rc_firmware_ram(fw_${name})
  # Everything of the firmware is linked, as on the chip, so its own Msp
  # call-backs and handlers replace the platform's weak defaults.
  add_library(${name}_host INTERFACE)
  target_link_libraries(${name}_host INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,fw_${name}>")
endfunction()

# The linker script that gathers the firmware RAM of every target named
# above into sections of its own (sim/machine/firmware_ram_sections.cpp restores them).
# Called once, after every target exists.
function(rc_write_firmware_ram_script)
  get_property(targets GLOBAL PROPERTY RC_FIRMWARE_RAM_TARGETS)
  set(data "")
  set(bss "")
  foreach(target IN LISTS targets)
    string(APPEND data "    *$<TARGET_FILE_NAME:${target}>:*(.data .data.*)\n")
    string(APPEND bss "    *$<TARGET_FILE_NAME:${target}>:*(.bss .bss.* COMMON)\n")
  endforeach()
  file(GENERATE OUTPUT ${RC_FIRMWARE_RAM_SCRIPT} CONTENT
"/* Written by cmake/host_firmware.cmake: the firmware RAM of ${targets}. */
SECTIONS {
  fw_data : {
    PROVIDE_HIDDEN(__start_fw_data = .);
${data}    PROVIDE_HIDDEN(__stop_fw_data = .);
  }
} INSERT AFTER .data;
SECTIONS {
  fw_bss (NOLOAD) : {
    PROVIDE_HIDDEN(__start_fw_bss = .);
${bss}    PROVIDE_HIDDEN(__stop_fw_bss = .);
  }
} INSERT AFTER .bss;
")
endfunction()
