#include "emu/memory_map.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/hex_text.hpp"

namespace emu {
namespace {

using chips::cortex_m::SystemControl;

using base::hex_word;

}  // namespace

MemoryMap::MemoryMap(Engine& engine, const CoreConfig& config, SystemControl& scs, const BlockClock& clock)
    : config_(config), scs_(scs), clock_(clock), flash_(config.flash_size, 0xFF), sram_(config.sram_size, 0) {
  uc_struct* uc = engine.uc();
  // Flash at its own address and at 0, where the core fetches the vector table after reset.
  Engine::check(uc_mem_map_ptr(uc, config.flash_base, flash_.size(), UC_PROT_READ | UC_PROT_EXEC, flash_.data()),
                "map flash");
  Engine::check(uc_mem_map_ptr(uc, 0, flash_.size(), UC_PROT_READ | UC_PROT_EXEC, flash_.data()), "map boot alias");
  Engine::check(uc_mem_map_ptr(uc, config.sram_base, sram_.size(), UC_PROT_ALL, sram_.data()), "map SRAM");
  Engine::check(
      uc_mmio_map(uc, kPeripheralBase, kPeripheralSize, &MemoryMap::bus_read, this, &MemoryMap::bus_write, this),
      "map peripherals");
  Engine::check(uc_mmio_map(uc, kPpbBase, kPpbSize, &MemoryMap::scs_read, this, &MemoryMap::scs_write, this),
                "map system control space");
}

// ------------------------------------------------------------ memories --

bool MemoryMap::load(const ElfImage& image, std::string* error) {
  for (const auto& segment : image.segments()) {
    const std::uint32_t at = segment.load_address;
    const auto fits = [&](std::uint32_t base, std::size_t size) {
      return at >= base && at - base <= size && size - (at - base) >= segment.bytes.size();
    };
    if (fits(config_.flash_base, flash_.size())) {
      std::copy(segment.bytes.begin(), segment.bytes.end(), flash_.begin() + (at - config_.flash_base));
    } else if (fits(config_.sram_base, sram_.size())) {
      std::copy(segment.bytes.begin(), segment.bytes.end(), sram_.begin() + (at - config_.sram_base));
    } else {
      if (error != nullptr)
        *error = "segment at " + hex_word(at) + " (" + std::to_string(segment.bytes.size()) +
                 " bytes) lies outside flash and SRAM";
      return false;
    }
  }
  return true;
}

void MemoryMap::clear_sram() { std::fill(sram_.begin(), sram_.end(), 0); }

void MemoryMap::paint(std::uint32_t from, std::uint32_t to, std::uint32_t pattern) {
  // Only the words inside SRAM, counted in 64 bits: `to` comes from an
  // image's vector table and may lie at the very top of the address space,
  // where a 32-bit `a + 4` wraps and the loop never ends.
  const std::uint64_t begin = std::max<std::uint64_t>(from & ~3u, config_.sram_base);
  const std::uint64_t end = std::min<std::uint64_t>(to, std::uint64_t{config_.sram_base} + sram_.size());
  for (std::uint64_t a = begin; a + 4 <= end; a += 4) std::memcpy(&sram_[a - config_.sram_base], &pattern, 4);
}

std::uint32_t MemoryMap::stack_high_water(const PaintedStack& stack) const {
  // In 64 bits and within SRAM, as painted: the top comes from the image.
  const std::uint64_t end = std::min<std::uint64_t>(stack.top, std::uint64_t{config_.sram_base} + config_.sram_size);
  for (std::uint64_t a = std::max<std::uint64_t>(stack.bottom & ~3u, config_.sram_base); a + 4 <= end; a += 4) {
    if (read_word(static_cast<std::uint32_t>(a)) != kStackPaint) return static_cast<std::uint32_t>(stack.top - a);
  }
  return 0;
}

std::uint32_t MemoryMap::read_word(std::uint32_t address) const {
  std::uint32_t value = 0;
  const auto from = [&](const std::vector<std::uint8_t>& memory, std::uint32_t base) {
    // 64 bits: at the boot alias (base 0) `address + 4` wraps for the last
    // word of the address space.
    if (address >= base && std::uint64_t{address} - base + 4 <= memory.size()) {
      std::memcpy(&value, &memory[address - base], 4);
      return true;
    }
    return false;
  };
  if (!from(flash_, config_.flash_base) && !from(flash_, 0)) from(sram_, config_.sram_base);
  return value;
}

void MemoryMap::write_word(std::uint32_t address, std::uint32_t value) {
  if (address >= config_.sram_base && std::uint64_t{address} - config_.sram_base + 4 <= sram_.size()) {
    std::memcpy(&sram_[address - config_.sram_base], &value, 4);
  }
}

// ------------------------------------------------------ peripheral bus --

std::uint64_t MemoryMap::bus_read(uc_struct*, std::uint64_t offset, unsigned size, void* opaque) {
  auto& self = *static_cast<MemoryMap*>(opaque);
  const auto address = static_cast<std::uint32_t>(kPeripheralBase + offset);
  Peripheral* p = self.find_peripheral(address);
  const chips::RegisterRead value = p != nullptr ? p->read((address - p->base()) & ~3u) : std::nullopt;
  if (!value) {
    self.report_unmodelled(address, false);
    return 0;
  }
  return chips::LaneAccess(address, size).extract(*value);
}

void MemoryMap::bus_write(uc_struct*, std::uint64_t offset, unsigned size, std::uint64_t value, void* opaque) {
  auto& self = *static_cast<MemoryMap*>(opaque);
  const auto address = static_cast<std::uint32_t>(kPeripheralBase + offset);
  Peripheral* p = self.find_peripheral(address);
  const chips::LaneAccess access(address, size);
  if (p == nullptr ||
      !p->write(access.word_address() - p->base(), access.place(static_cast<std::uint32_t>(value)), access.lanes())) {
    self.report_unmodelled(address, true);
  }
}

// ------------------------------------------------ system control space --

std::uint64_t MemoryMap::scs_read(uc_struct*, std::uint64_t offset, unsigned size, void* opaque) {
  auto& self = *static_cast<MemoryMap*>(opaque);
  const auto address = static_cast<std::uint32_t>(kPpbBase + offset);
  const chips::LaneAccess access(address, size);
  return access.extract(self.scs_read_register(access.word_address()));
}

void MemoryMap::scs_write(uc_struct*, std::uint64_t offset, unsigned size, std::uint64_t value, void* opaque) {
  auto& self = *static_cast<MemoryMap*>(opaque);
  const auto address = static_cast<std::uint32_t>(kPpbBase + offset);
  const chips::LaneAccess access(address, size);
  self.scs_write_register(access.word_address(), access.place(static_cast<std::uint32_t>(value)), access.lanes());
}

std::uint32_t MemoryMap::scs_read_register(std::uint32_t address) {
  const std::uint32_t offset = address - SystemControl::kBase;
  const chips::RegisterRead value = offset < SystemControl::kSize ? scs_.read(offset) : std::nullopt;
  if (!value) report_unmodelled(address, false);
  return value.value_or(0);
}

std::uint32_t MemoryMap::scs_peek(std::uint32_t address) {
  const std::uint32_t offset = address - SystemControl::kBase;
  return offset < SystemControl::kSize ? scs_.read(offset).value_or(0) : 0;
}

void MemoryMap::scs_write_register(std::uint32_t address, std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t offset = address - SystemControl::kBase;
  if (offset >= SystemControl::kSize || !scs_.write(offset, value, lanes)) report_unmodelled(address, true);
}

// --------------------------------------------------- unmodelled accesses --

void MemoryMap::report_unmodelled(std::uint32_t address, bool write) {
  auto& entry = unmodelled_[{address, write}];
  if (entry.count++ == 0) {
    entry.address = address;
    entry.write = write;
    entry.block = clock_.block_start();
    entry.first_at = clock_.now();
  }
}

std::vector<UnmodelledAccess> MemoryMap::unmodelled_accesses() const {
  std::vector<UnmodelledAccess> out;
  for (const auto& [key, access] : unmodelled_) out.push_back(access);
  return out;
}

}  // namespace emu
