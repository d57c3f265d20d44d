// Whether a firmware image can run faithfully on one of the emulated boards,
// and which board an image was built for. The core takes its initial stack
// pointer and reset vector from the first two words of flash; an image whose
// words there point outside SRAM or flash, or whose vector table is longer
// than the part has interrupt lines, would run as something other than what
// the chip would do, so the emulator refuses it before power-on.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "emu/elf_image.hpp"

namespace emu {

// The memory map and vector table of a board's microcontroller.
struct BoardLayout {
  const char* name = "";  // as --board names it
  const char* part = "";  // the microcontroller
  std::uint32_t flash_base = 0;
  std::uint32_t flash_size = 0;
  std::uint32_t sram_base = 0;
  std::uint32_t sram_size = 0;
  std::uint32_t vector_words = 0;  // 16 system entries and one per interrupt line
};

// The transmitter (STM32F103xB) and the flight board (STM32F411xE).
const std::array<BoardLayout, 2>& board_layouts();
const BoardLayout* board_layout(std::string_view name);

// Entries of the image's vector table, from the size of the symbol
// __Vectors or of the section .isr_vector; nothing when it names neither.
std::optional<std::uint32_t> vector_table_words(const ElfImage& image);

// The board an image was built for, told by the length of its vector table
// (each part has its own number of interrupt lines), with the reason in
// words; nothing when the image does not tell.
struct BoardGuess {
  const BoardLayout* board = nullptr;
  std::string reason;  // "its vector table has 102 entries"
};
std::optional<BoardGuess> board_of(const ElfImage& image);

// The stack the image reserves, as the image itself says: the size of a
// section named .stack that ends at the initial stack pointer `top` (the
// layout of this project's linker scripts), else the value of a stack-size
// symbol the linker script defines (_stack_size, _Min_Stack_Size,
// __stack_size, __STACK_SIZE); nothing when the image says neither.
struct StackReserve {
  std::uint32_t bytes = 0;
  std::string source;  // "its .stack section", "its symbol _Min_Stack_Size"
};
std::optional<StackReserve> reserved_stack(const ElfImage& image, std::uint32_t top);

// "" when the image has every function in `names`, else why not: "the image
// has no function X" or "the image has no functions X and Y".
std::string missing_functions(const ElfImage& image, std::initializer_list<const char*> names);

// The first reason the image cannot run faithfully on `board`, or an empty
// string when it can: no loadable segment at the start of flash, a segment
// outside flash and SRAM, a vector table longer than the part's, an initial
// stack pointer outside SRAM, a reset vector without the Thumb bit or outside
// the image's code in flash.
std::string image_problem(const ElfImage& image, const BoardLayout& board);

}  // namespace emu
