// A register block of plain registers: each offset with its reset value and
// the bits software can write; everything else reads as it was written. With
// the block's bus clock off it reads 0 and ignores writes, as on the chip,
// and says so once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "sim/chips/chip_context.hpp"
#include "sim/chips/register_block.hpp"

namespace chips::stm32f4 {

class RegisterTable : public RegisterBlock {
 public:
  struct Register {
    std::uint32_t reset = 0;
    std::uint32_t writable = 0;
    std::uint32_t value = 0;
  };

  RegisterTable(std::string name, std::uint32_t base, std::map<std::uint32_t, Register> registers, NoteOnce& notes)
      : RegisterBlock(std::move(name), base), registers_(std::move(registers)), notes_(notes) {}

  // The enable bit that clocks the block (none: always clocked).
  void gate(std::function<bool()> clock_on) { clock_on_ = std::move(clock_on); }
  // Called after every write that reached a register.
  void on_write(std::function<void()> written) { written_ = std::move(written); }

  void reset() {
    for (auto& [offset, r] : registers_) r.value = r.reset;
  }
  std::uint32_t value(std::uint32_t offset) const { return registers_.at(offset).value; }

  RegisterRead read(std::uint32_t offset) override {
    const auto it = registers_.find(offset);
    if (it == registers_.end()) return std::nullopt;
    if (!clocked()) return 0;
    return it->second.value;
  }

  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override {
    const auto it = registers_.find(offset);
    if (it == registers_.end()) return false;
    if (!clocked()) return true;
    auto& r = it->second;
    r.value = (r.value & ~(lanes & r.writable)) | (value & lanes & r.writable);
    if (written_) written_();
    return true;
  }

 private:
  bool clocked() {
    if (!clock_on_ || clock_on_()) return true;
    notes_(std::string("access to ") + name() + " with its peripheral clock off");
    return false;
  }

  std::map<std::uint32_t, Register> registers_;
  NoteOnce& notes_;
  std::function<bool()> clock_on_;
  std::function<void()> written_;
};

}  // namespace chips::stm32f4
