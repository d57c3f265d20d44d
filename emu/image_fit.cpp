// The checks an image passes before it runs on an emulated board.

#include "emu/image_fit.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/hex_text.hpp"

namespace emu {
namespace {

constexpr std::array<BoardLayout, 2> kBoards{{
    // 43 interrupt lines on the connectivity-line-less F103 (RM0008, vector table).
    {"talvik", "STM32F103xB", 0x0800'0000, 128 * 1024, 0x2000'0000, 20 * 1024, 16 + 43},
    // 86 lines on the F411, reserved ones included (RM0383, vector table).
    {"skelmar", "STM32F411xE", 0x0800'0000, 512 * 1024, 0x2000'0000, 128 * 1024, 16 + 86},
}};
// No stack-size symbol can name more than the largest of the parts' SRAMs.
constexpr std::uint32_t kLargestSram = 128 * 1024;

using base::hex_word;

// [base, base + size) as "0x08000000..0x08020000"; 64-bit so the end of the
// address space does not wrap.
std::string range(std::uint64_t base, std::uint64_t size) {
  char text[40];
  std::snprintf(text, sizeof text, "0x%08llX..0x%08llX", static_cast<unsigned long long>(base),
                static_cast<unsigned long long>(base + size));
  return text;
}

bool inside(std::uint64_t address, std::uint64_t size, std::uint64_t base, std::uint64_t region) {
  return address >= base && address + size <= base + region;
}

// The word at `address` of the image's loaded bytes, if a segment holds it.
std::optional<std::uint32_t> word_at(const ElfImage& image, std::uint32_t address) {
  for (const auto& segment : image.segments()) {
    if (address < segment.load_address) continue;
    const std::uint64_t offset = std::uint64_t{address} - segment.load_address;
    if (offset + 4 > segment.bytes.size()) continue;
    std::uint32_t word = 0;
    std::memcpy(&word, segment.bytes.data() + offset, 4);
    return word;
  }
  return std::nullopt;
}

}  // namespace

const std::array<BoardLayout, 2>& board_layouts() { return kBoards; }

const BoardLayout* board_layout(std::string_view name) {
  for (const auto& board : kBoards) {
    if (name == board.name) return &board;
  }
  return nullptr;
}

std::optional<std::uint32_t> vector_table_words(const ElfImage& image) {
  for (const auto& symbol : image.symbols()) {
    if (symbol.name == "__Vectors" && symbol.size != 0) return symbol.size / 4;
  }
  for (const auto& section : image.sections()) {
    if (section.name == ".isr_vector" && section.size != 0) return section.size / 4;
  }
  return std::nullopt;
}

std::optional<BoardGuess> board_of(const ElfImage& image) {
  const auto words = vector_table_words(image);
  if (!words) return std::nullopt;
  for (const auto& board : kBoards) {
    if (board.vector_words == *words)
      return BoardGuess{&board, "its vector table has " + std::to_string(*words) + " entries"};
  }
  return std::nullopt;
}

std::optional<StackReserve> reserved_stack(const ElfImage& image, std::uint32_t top) {
  for (const auto& section : image.sections()) {
    if (section.name == ".stack" && section.size != 0 && std::uint64_t{section.address} + section.size == top)
      return StackReserve{section.size, "its .stack section"};
  }
  // Absolute symbols: their value is the size. Zero says nothing, and a
  // larger value is some other symbol of that name.
  for (const char* name : {"_stack_size", "_Min_Stack_Size", "__stack_size", "__STACK_SIZE"}) {
    for (const auto& symbol : image.symbols()) {
      if (symbol.function || symbol.name != name) continue;
      if (symbol.address != 0 && symbol.address <= kLargestSram)
        return StackReserve{symbol.address, std::string("its symbol ") + name};
    }
  }
  return std::nullopt;
}

std::string missing_functions(const ElfImage& image, std::initializer_list<const char*> names) {
  std::vector<std::string> missing;
  for (const char* name : names) {
    const bool found = std::any_of(image.symbols().begin(), image.symbols().end(),
                                   [name](const ElfImage::Symbol& s) { return s.function && s.name == name; });
    if (!found) missing.emplace_back(name);
  }
  if (missing.empty()) return {};
  if (missing.size() == 1) return "the image has no function " + missing.front();
  std::string text = "the image has no functions " + missing.front();
  for (std::size_t i = 1; i < missing.size(); ++i) text += (i + 1 == missing.size() ? " and " : ", ") + missing[i];
  return text;
}

std::string image_problem(const ElfImage& image, const BoardLayout& board) {
  for (const auto& segment : image.segments()) {
    const std::uint64_t size = segment.bytes.size();
    if (!inside(segment.load_address, size, board.flash_base, board.flash_size) &&
        !inside(segment.load_address, size, board.sram_base, board.sram_size)) {
      return "a loadable segment at " + hex_word(segment.load_address) + " (" + std::to_string(size) +
             " bytes) lies outside the " + board.part + "'s flash (" + range(board.flash_base, board.flash_size) +
             ") and SRAM (" + range(board.sram_base, board.sram_size) + ")";
    }
  }
  const auto sp = word_at(image, board.flash_base);
  const auto reset = word_at(image, board.flash_base + 4);
  if (!sp || !reset) {
    return "no loadable segment at the start of flash (" + hex_word(board.flash_base) +
           "), where the core reads its initial stack pointer and reset vector";
  }
  if (const auto words = vector_table_words(image); words && *words > board.vector_words) {
    return "its vector table has " + std::to_string(*words) + " entries, more than the " +
           std::to_string(board.vector_words) + " of the " + board.part;
  }
  // A full-descending stack: the first push goes below the initial value,
  // which may be the end of SRAM itself.
  if (!(*sp > board.sram_base && std::uint64_t{*sp} <= std::uint64_t{board.sram_base} + board.sram_size)) {
    return "the initial stack pointer " + hex_word(*sp) + " lies outside SRAM (" +
           range(board.sram_base, board.sram_size) + ")";
  }
  if ((*reset & 1u) == 0) {
    return "the reset vector " + hex_word(*reset) + " has no Thumb bit: the core would fault on its first instruction";
  }
  const std::uint32_t entry = *reset & ~1u;
  if (!inside(entry, 2, board.flash_base, board.flash_size) || !word_at(image, entry & ~3u)) {
    return "the reset vector " + hex_word(*reset) + " points outside the image's code in flash (" +
           range(board.flash_base, board.flash_size) + ")";
  }
  return {};
}

}  // namespace emu
