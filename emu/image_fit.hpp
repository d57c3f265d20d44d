// Whether a firmware image can run faithfully on one of the emulated boards,
// and which board an image was built for. The core takes its initial stack
// pointer and reset vector from the first two words of flash; an image whose
// words there point outside SRAM or flash, or whose vector table is longer
// than the part has interrupt lines, would run as something other than what
// the chip would do, so the emulator refuses it before power-on.
#pragma once

#include <array>
#include <cstdint>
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

// The first reason the image cannot run faithfully on `board`, or an empty
// string when it can: no loadable segment at the start of flash, a segment
// outside flash and SRAM, a vector table longer than the part's, an initial
// stack pointer outside SRAM, a reset vector without the Thumb bit or outside
// the image's code in flash.
std::string image_problem(const ElfImage& image, const BoardLayout& board);

}  // namespace emu
