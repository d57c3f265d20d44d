// A firmware image as the linker wrote it: the loadable segments at their
// load (flash) addresses, the sections that occupy memory, and the symbol
// table, read from a 32-bit little-endian ARM ELF file. Enough to put an
// image into an emulated chip's memories and to name the code it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu {

class ElfImage {
 public:
  struct Segment {
    std::uint32_t load_address = 0;  // where the bytes sit in the image (flash)
    std::uint32_t memory_size = 0;   // bytes past the file's contents are zero
    std::vector<std::uint8_t> bytes;
  };
  struct Section {
    std::string name;
    std::uint32_t address = 0;  // run-time address
    std::uint32_t size = 0;
    bool loaded = false;  // carries bytes in the file (not NOBITS)
  };
  struct Symbol {
    std::string name;
    std::uint32_t address = 0;  // Thumb bit cleared for functions
    std::uint32_t size = 0;
    bool function = false;
  };

  // Reads `path`; on failure returns nullopt and says why in `error`.
  static std::optional<ElfImage> load(const std::string& path, std::string* error);
  // The same from bytes in memory.
  static std::optional<ElfImage> parse(const std::vector<std::uint8_t>& file, std::string* error);

  std::uint32_t entry() const { return entry_; }
  const std::vector<Segment>& segments() const { return segments_; }
  const std::vector<Section>& sections() const { return sections_; }
  const std::vector<Symbol>& symbols() const { return symbols_; }

  std::optional<std::uint32_t> address_of(const std::string& symbol) const;
  // The function that holds `address`, or empty when none does.
  std::string function_at(std::uint32_t address) const;
  // One past the highest run-time address of an allocated section that lies
  // in [base, base + size), or base when none does; sections whose name
  // contains `except` (".stack") are left out.
  std::uint32_t end_of_sections_in(std::uint32_t base, std::uint32_t size, const std::string& except = {}) const;

 private:
  std::uint32_t entry_ = 0;
  std::vector<Segment> segments_;
  std::vector<Section> sections_;
  std::vector<Symbol> symbols_;  // functions sorted by address first
};

}  // namespace emu
