#include "emu/elf_image.hpp"

#include <elf.h>

#include <algorithm>
#include <cstring>

#include "emu/image_file.hpp"

namespace emu {
namespace {

template <typename T>
bool read_at(const std::vector<std::uint8_t>& file, std::uint64_t offset, T* out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(out, file.data() + offset, sizeof(T));
  return true;
}

std::optional<ElfImage> fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return std::nullopt;
}

}  // namespace

std::optional<ElfImage> ElfImage::load(const std::string& path, std::string* error) {
  // A regular file of a sensible size: /dev/zero or a FIFO would be read
  // until memory runs out or forever.
  std::string why;
  const auto file = read_image_file(path, &why);
  if (!file) return fail(error, why);
  auto image = parse(*file, &why);
  if (!image) return fail(error, shown_path(path) + ": " + why);
  return image;
}

std::optional<ElfImage> ElfImage::parse(const std::vector<std::uint8_t>& file, std::string* error) {
  Elf32_Ehdr header{};
  if (!read_at(file, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    return fail(error, "not an ELF file");
  }
  if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_machine != EM_ARM) {
    return fail(error, "not a 32-bit little-endian ARM ELF file");
  }
  // Header tables with entries of another size are no ELF32 tables; an entry
  // size of 0 would read one header e_phnum times and copy its segment as often.
  if (header.e_phnum != 0 && header.e_phentsize != sizeof(Elf32_Phdr)) {
    return fail(error, "program header entries are not " + std::to_string(sizeof(Elf32_Phdr)) + " bytes");
  }
  if (header.e_shnum != 0 && header.e_shentsize != sizeof(Elf32_Shdr)) {
    return fail(error, "section header entries are not " + std::to_string(sizeof(Elf32_Shdr)) + " bytes");
  }
  ElfImage image;
  image.entry_ = header.e_entry;

  // What is copied out of the file stays within a small multiple of its
  // size, however its tables point into it.
  std::uint64_t segment_bytes = 0;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf32_Phdr ph{};
    if (!read_at(file, header.e_phoff + std::uint64_t{i} * header.e_phentsize, &ph))
      return fail(error, "truncated program headers");
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    if (ph.p_offset > file.size() || file.size() - ph.p_offset < ph.p_filesz) return fail(error, "truncated segment");
    segment_bytes += ph.p_filesz;
    if (segment_bytes > file.size()) return fail(error, "load segments overlap in the file");
    Segment segment;
    segment.load_address = ph.p_paddr;
    segment.memory_size = ph.p_memsz;
    segment.bytes.assign(file.begin() + ph.p_offset, file.begin() + ph.p_offset + ph.p_filesz);
    image.segments_.push_back(std::move(segment));
  }
  if (image.segments_.empty()) return fail(error, "no loadable segment");

  std::vector<Elf32_Shdr> sections(header.e_shnum);
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    if (!read_at(file, header.e_shoff + std::uint64_t{i} * header.e_shentsize, &sections[i]))
      return fail(error, "truncated section headers");
  }
  // String tables may share the tails of names, so names may add up to more
  // than their tables, but not to many times the file.
  std::uint64_t name_bytes = 0;
  const std::uint64_t max_name_bytes = 4 * std::uint64_t{file.size()};
  const auto string_at = [&](const Elf32_Shdr& table, std::uint32_t index) -> std::string {
    const std::uint64_t at = std::uint64_t{table.sh_offset} + index;
    if (at >= file.size()) return {};
    const auto* begin = reinterpret_cast<const char*>(file.data() + at);
    const std::size_t length = strnlen(begin, file.size() - at);
    name_bytes += length;
    return name_bytes > max_name_bytes ? std::string() : std::string(begin, length);
  };
  int symbol_tables = 0;
  const Elf32_Shdr* names = header.e_shstrndx < sections.size() ? &sections[header.e_shstrndx] : nullptr;
  for (const auto& s : sections) {
    if ((s.sh_flags & SHF_ALLOC) != 0 && s.sh_size != 0) {
      image.sections_.push_back({names != nullptr ? string_at(*names, s.sh_name) : std::string(), s.sh_addr, s.sh_size,
                                 s.sh_type != SHT_NOBITS});
    }
    if (s.sh_type != SHT_SYMTAB || s.sh_link >= sections.size()) continue;
    if (++symbol_tables > 1) return fail(error, "more than one symbol table");
    const Elf32_Shdr& strings = sections[s.sh_link];
    for (std::uint32_t at = 0; at + sizeof(Elf32_Sym) <= s.sh_size; at += sizeof(Elf32_Sym)) {
      Elf32_Sym sym{};
      if (!read_at(file, std::uint64_t{s.sh_offset} + at, &sym)) break;
      const int type = ELF32_ST_TYPE(sym.st_info);
      if (sym.st_name == 0 || sym.st_shndx == SHN_UNDEF ||
          (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE)) {
        continue;
      }
      std::string name = string_at(strings, sym.st_name);
      if (name.empty() || name[0] == '$') continue;  // mapping symbols ($t, $d)
      const bool function = type == STT_FUNC;
      image.symbols_.push_back(
          {std::move(name), function ? (sym.st_value & ~1u) : sym.st_value, sym.st_size, function});
    }
  }
  if (name_bytes > max_name_bytes) return fail(error, "section and symbol names larger than the file can hold");
  std::stable_sort(image.symbols_.begin(), image.symbols_.end(), [](const Symbol& a, const Symbol& b) {
    if (a.function != b.function) return a.function;
    return a.address < b.address;
  });
  return image;
}

std::optional<std::uint32_t> ElfImage::address_of(const std::string& symbol) const {
  for (const auto& s : symbols_) {
    if (s.name == symbol) return s.address;
  }
  return std::nullopt;
}

std::string ElfImage::function_at(std::uint32_t address) const {
  std::string best;
  for (const auto& s : symbols_) {
    if (!s.function) break;
    // 64 bits: a symbol at the top of the address space must not wrap.
    if (address >= s.address && address < std::uint64_t{s.address} + std::max<std::uint32_t>(s.size, 2)) best = s.name;
  }
  return best;
}

std::uint32_t ElfImage::end_of_sections_in(std::uint32_t base, std::uint32_t size, const std::string& except) const {
  // In 64 bits and cut at the region's end: a section's end may lie past
  // the top of the address space in a malformed image.
  std::uint64_t end = base;
  const std::uint64_t region_end = std::uint64_t{base} + size;
  for (const auto& s : sections_) {
    if (!except.empty() && s.name.find(except) != std::string::npos) continue;
    if (s.address >= base && s.address - base < size)
      end = std::max(end, std::min(std::uint64_t{s.address} + s.size, region_end));
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFF'FFFFu));
}

}  // namespace emu
