# Flashable firmware images (cross build only).
#
# rc_firmware_image(<target> LINKER_SCRIPT <file> LIBRARIES <lib>...)
#   turns the executable <target> into <target>.elf with <target>.bin,
#   <target>.hex, <target>.map and the size report <target>.size.txt at the
#   top of the build tree, and adds the checks that read the built image to
#   CTest: vector table, section placement, named symbols, no heap, memory
#   use, the reset path up to SystemInit (no floating-point instruction
#   before the FPU is enabled) and the worst-case stack depth. LIBRARIES
#   names the libraries whose code is linked into the image, so that the
#   stack analysis sees all of it.
#   The image's expectations live in tools/firmware_image/images.py under the
#   target's name.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(RC_IMAGES "" CACHE STRING "Firmware images (source folders) to build with the cross toolchain")
if(NOT RC_IMAGES)
  message(FATAL_ERROR "RC_IMAGES is empty: configure the images through their presets (cmake --preset talvik-image)")
endif()

# Every object reports its functions' frame sizes (.su) and calls (.ci) for
# the stack analysis.
add_compile_options(-fstack-usage -fcallgraph-info=su)

set(RC_IMAGE_TOOL ${PROJECT_SOURCE_DIR}/tools/firmware_image/firmware_image.py)

function(rc_firmware_image target)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT" "LIBRARIES" ${ARGN})
  get_filename_component(script_dir ${ARG_LINKER_SCRIPT} DIRECTORY)
  set(out ${CMAKE_BINARY_DIR}/${target})

  set_target_properties(${target} PROPERTIES
    SUFFIX .elf
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    LINK_DEPENDS ${ARG_LINKER_SCRIPT})
  target_link_options(${target} PRIVATE
    -L${script_dir} -T${ARG_LINKER_SCRIPT} -Wl,-Map=${out}.map -Wl,--cref)

  # The objects of the image, for the stack analysis to find their .su and .ci files.
  set(objects "$<TARGET_OBJECTS:${target}>")
  foreach(lib IN LISTS ARG_LIBRARIES)
    list(APPEND objects "$<TARGET_OBJECTS:${lib}>")
  endforeach()
  file(GENERATE OUTPUT ${out}.objects CONTENT "$<JOIN:${objects},\n>\n")

  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${out}.bin
    COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:${target}> ${out}.hex
    COMMAND ${Python3_EXECUTABLE} ${RC_IMAGE_TOOL} size --image ${target} --elf $<TARGET_FILE:${target}>
            --size-tool ${RC_ARM_SIZE} --out ${out}.size.txt
    BYPRODUCTS ${out}.bin ${out}.hex ${out}.size.txt
    VERBATIM)

  # Each check reads the built image and fails when it is missing.
  set(common --image ${target} --elf ${out}.elf)
  foreach(check vectors sections symbols files no-heap memory)
    add_test(NAME ${target}.${check}
             COMMAND ${Python3_EXECUTABLE} ${RC_IMAGE_TOOL} check ${check} ${common})
  endforeach()
  add_test(NAME ${target}.start
           COMMAND ${Python3_EXECUTABLE} ${RC_IMAGE_TOOL} check start ${common} --objdump ${CMAKE_OBJDUMP})
  add_test(NAME ${target}.stack
           COMMAND ${Python3_EXECUTABLE} ${RC_IMAGE_TOOL} stack ${common}
                   --objects ${out}.objects --objdump ${CMAKE_OBJDUMP})
endfunction()
