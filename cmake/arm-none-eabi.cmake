# Cross toolchain for the firmware images: Debian's arm-none-eabi GCC with
# newlib-nano (packages gcc-arm-none-eabi, binutils-arm-none-eabi,
# libnewlib-arm-none-eabi, libstdc++-arm-none-eabi-newlib; scripts/setup.sh
# installs them).
#
# The core and floating-point flags differ per image and come from the
# preset as RC_ARM_CPU_FLAGS, e.g. "-mcpu=cortex-m3 -mfloat-abi=soft". Every
# image is Thumb code with each function and datum in a section of its own,
# so the link can drop whatever nothing reaches; C++ without exceptions, RTTI
# or guarded statics; no start files (the images bring their own reset
# handler and run-time start-up) and no heap (nothing may link malloc).

set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
find_program(CMAKE_OBJCOPY arm-none-eabi-objcopy REQUIRED)
find_program(CMAKE_OBJDUMP arm-none-eabi-objdump REQUIRED)
find_program(RC_ARM_SIZE arm-none-eabi-size REQUIRED)

# The compiler checks compile only: nothing links without a linker script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RC_ARM_CPU_FLAGS)

if(NOT RC_ARM_CPU_FLAGS)
  message(FATAL_ERROR "RC_ARM_CPU_FLAGS is empty: configure the images through their presets (cmake --preset talvik-image)")
endif()

set(CMAKE_C_FLAGS_INIT "${RC_ARM_CPU_FLAGS} -mthumb -g -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "${RC_ARM_CPU_FLAGS} -mthumb")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "${RC_ARM_CPU_FLAGS} -mthumb -nostartfiles -specs=nano.specs -specs=nosys.specs -Wl,--gc-sections")

# Headers and libraries come from the toolchain's own tree, programs from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
