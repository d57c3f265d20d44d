# The web build's settings (preset web): emscripten compiles the firmware,
# the chip backend on the simulated board, the register models, the devices
# and the session library to WebAssembly, as the host build compiles them
# for this machine; tools/web links the two engines the page loads. Nothing
# of the emulated chip, the command-line tools or the tests (the top
# CMakeLists.txt picks the folders).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The simulator is built without C++ exceptions: a power-off leaves the
# firmware's stack as it stands (sim/machine/fiber.cpp), and the C interface
# has nothing to catch. The scenario parser alone reports a malformed line by
# throwing within itself (session/CMakeLists.txt gives it exceptions).
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)

# Where the web build's C++ library falls short of C++20 (std::bit_cast),
# tools/web/compat fills in; its headers come first.
include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/tools/web/compat)

# The firmware's functions stay functions where GCC keeps them (a report
# names the error stop by the function that loops), as in the sanitizer build.
target_compile_options(rc_firmware_flags INTERFACE -finline-hint-functions)

# What the host link's generator expressions ask for, in wasm-ld's words.
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE "LINKER:--whole-archive" "<LINK_ITEM>" "LINKER:--no-whole-archive")
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)
set(CMAKE_LINK_GROUP_USING_RESCAN "LINKER:--start-group" "LINKER:--end-group")
set(CMAKE_LINK_GROUP_USING_RESCAN_SUPPORTED TRUE)

# nlohmann/json is header-only: its Debian headers alone, never the host's
# other headers.
set(rc_json_include ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${rc_json_include})
file(CREATE_LINK /usr/include/nlohmann ${rc_json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${rc_json_include})
