// Fuzzer of the ELF reader: any bytes either give an image whose parts lie
// where the file said, or a refusal with a message; the queries on an image
// answer for any address.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_fail.hpp"
#include "emu/elf_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> file(data, data + size);
  std::string error;
  const auto image = emu::ElfImage::parse(file, &error);
  if (!image) {
    if (error.empty()) fuzz::fail("a refused file without a message");
    return 0;
  }
  // Segments may share file bytes, but each one comes from within the file.
  for (const auto& s : image->segments()) {
    if (s.bytes.size() > size) fuzz::fail("a segment holds more bytes than the file");
  }

  // Addresses around the first symbols and sections (each query scans the
  // tables, so all of them would make a large table quadratic), and the
  // ends of the address space.
  constexpr std::size_t kQueried = 64;
  std::vector<std::uint32_t> addresses = {0, 1, 0x08000000, 0x20000000, 0xFFFFFFFF, image->entry()};
  for (std::size_t i = 0; i < image->symbols().size() && i < kQueried; ++i) {
    const auto& s = image->symbols()[i];
    addresses.push_back(s.address);
    addresses.push_back(s.address + s.size);
    (void)image->address_of(s.name);
  }
  for (std::size_t i = 0; i < image->sections().size() && i < kQueried; ++i) {
    const auto& s = image->sections()[i];
    addresses.push_back(s.address);
    addresses.push_back(s.address + s.size);
    (void)image->end_of_sections_in(s.address, s.size, ".stack");
  }
  for (const std::uint32_t a : addresses) {
    (void)image->function_at(a);
    (void)image->end_of_sections_in(a, 0x10000);
    (void)image->end_of_sections_in(a, 0xFFFFFFFF - a);
  }
  return 0;
}
