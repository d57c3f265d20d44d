// A memory-mapped register block of an STM32 part, modelled at register
// level. The same block serves the emulated core (the engine's bus hands it
// the accesses of the running image) and the host build (every access of the
// chip backend reaches it through the register seam). Accesses come as the
// offset of the 32-bit register and the byte lanes they touch; a block says
// whether it has a register there, so accesses no model covers can be
// reported.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "sim/core/sim_time.hpp"

namespace chips {

using sim::SimTime;

constexpr SimTime kNever = ~SimTime{0};

// What a register read gives: the value, or that the block has no register
// at the offset. It reads like std::optional, but is one machine word, so it
// comes back from the block's read() in a register: every access of a
// transfer goes through here.
class RegisterRead {
 public:
  constexpr RegisterRead(std::uint32_t value) : bits_(value) {}  // NOLINT(google-explicit-constructor)
  constexpr RegisterRead(std::nullopt_t) : bits_(kAbsent) {}     // NOLINT(google-explicit-constructor)

  constexpr bool has_value() const { return bits_ != kAbsent; }
  constexpr explicit operator bool() const { return has_value(); }
  constexpr std::uint32_t operator*() const { return static_cast<std::uint32_t>(bits_); }
  constexpr std::uint32_t value_or(std::uint32_t fallback) const { return has_value() ? **this : fallback; }

 private:
  static constexpr std::uint64_t kAbsent = std::uint64_t{1} << 32;
  std::uint64_t bits_;
};

// Registers that keep what software writes to them: words at offsets 0, 4,
// 8, ..., each with its reset value and the bits software can write. A model
// keeps its plain registers here and decodes by hand only those whose access
// has side effects.
template <std::size_t kWords>
class RegisterWords {
 public:
  struct Layout {
    std::array<std::uint32_t, kWords> reset;
    std::array<std::uint32_t, kWords> writable;
  };

  // `layout` outlives the block: a constexpr table of the model.
  explicit RegisterWords(const Layout& layout) : layout_(layout), words_(layout.reset) {}

  static constexpr bool covers(std::uint32_t offset) { return offset / 4 < kWords; }
  void reset() { words_ = layout_.reset; }
  std::uint32_t& operator[](std::uint32_t offset) { return words_[offset / 4]; }
  std::uint32_t operator[](std::uint32_t offset) const { return words_[offset / 4]; }
  // The lanes written, through the register's writable bits.
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
    const std::uint32_t bits = lanes & layout_.writable[offset / 4];
    std::uint32_t& word = words_[offset / 4];
    word = (word & ~bits) | (value & bits);
  }

 private:
  const Layout& layout_;
  std::array<std::uint32_t, kWords> words_;
};

// One access of `bytes` (1, 2 or 4) at a bus address, as a block sees it:
// the 32-bit register it falls in and the byte lanes it touches. Both cores
// (the host's and the emulated one) split their accesses this way.
class LaneAccess {
 public:
  constexpr LaneAccess(std::uint32_t address, std::uint32_t bytes)
      : word_address_(address & ~3u),
        shift_(8 * (address & 3u)),
        mask_(bytes >= 4 ? 0xFFFF'FFFFu : (1u << (8 * bytes)) - 1u) {}

  // The address of the register (a multiple of 4).
  constexpr std::uint32_t word_address() const { return word_address_; }
  // The lanes as RegisterBlock::write() takes them.
  constexpr std::uint32_t lanes() const { return mask_ << shift_; }
  // A value written, moved onto its lanes.
  constexpr std::uint32_t place(std::uint32_t value) const { return value << shift_; }
  // What a read gives from the register's whole word.
  constexpr std::uint32_t extract(std::uint32_t word) const { return (word >> shift_) & mask_; }

 private:
  std::uint32_t word_address_;
  std::uint32_t shift_;
  std::uint32_t mask_;
};

static_assert(LaneAccess(0x4000'3802u, 1).lanes() == 0x00FF'0000u);
static_assert(LaneAccess(0x4000'3802u, 2).extract(0xAABB'CCDDu) == 0xAABBu);
static_assert(LaneAccess(0x4000'3800u, 4).place(0x1234'5678u) == 0x1234'5678u);

class RegisterBlock {
 public:
  // `name` as the reference manual calls the block ("SPI2"), at bus address
  // `base`, `size` bytes of the peripheral map.
  RegisterBlock(std::string name, std::uint32_t base, std::uint32_t size = 0x400)
      : name_(std::move(name)), base_(base), size_(size) {}
  virtual ~RegisterBlock() = default;

  const char* name() const { return name_.c_str(); }
  std::uint32_t base() const { return base_; }
  std::uint32_t size() const { return size_; }

  // Reads the 32-bit register at `offset` (a multiple of 4); nullopt when the
  // block has no register there.
  virtual RegisterRead read(std::uint32_t offset) = 0;
  // Writes the bytes of `value` selected by `lanes` (0xFF for the low byte,
  // 0xFFFF for a halfword, 0xFFFFFFFF for a word, shifted to the accessed
  // address) to the register at `offset`; false when there is no register.
  virtual bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) = 0;

  // When a register of the block may next change by itself: an oscillator
  // becoming ready, a conversion or a byte ending. kNever when nothing is
  // under way. A bus that sees a register polled lets time run to here.
  virtual SimTime next_change() const { return kNever; }

 protected:
  // The usual register: the written lanes replace the old bytes.
  static std::uint32_t merge(std::uint32_t old, std::uint32_t value, std::uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
  }

 private:
  std::string name_;
  std::uint32_t base_;
  std::uint32_t size_;
};

}  // namespace chips
