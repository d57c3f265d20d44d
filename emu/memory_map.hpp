// The emulated core's memory map, as the ARMv7-M architecture lays it out
// for an STM32 part: flash at its own address and at its boot alias at 0
// (where the core fetches the vector table after reset), SRAM, the
// peripheral region handed to the chip's register models, and the system
// control space (SysTick, NVIC, SCB) of the private peripheral bus.
//
// Flash and SRAM are host memory the engine reads and writes directly. The
// two register regions reach the models through the engine's MMIO
// callbacks, with the byte lanes of chips::LaneAccess. An access no model
// covers is answered with zero, ignored when written, and logged with the
// block that made it and the time it first happened.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "emu/block_clock.hpp"
#include "emu/core_config.hpp"
#include "emu/elf_image.hpp"
#include "emu/engine.hpp"
#include "sim/chips/cortex_m/system_control.hpp"
#include "sim/chips/register_block.hpp"
#include "sim/chips/unmodelled_access.hpp"
#include "sim/core/sim_time.hpp"

namespace emu {

using Peripheral = chips::RegisterBlock;

// What a painted stack holds where it has never been written.
constexpr std::uint32_t kStackPaint = 0xDEADBEEFu;

// A stack painted with kStackPaint: [bottom, top).
struct PaintedStack {
  std::uint32_t bottom = 0;
  std::uint32_t top = 0;
};

// An access no register model covers, kept as the host simulator keeps it.
using UnmodelledAccess = chips::UnmodelledAccess;

class MemoryMap {
 public:
  // The peripheral region (APB1, APB2 and AHB of both parts) and the private
  // peripheral bus, as the engine maps them.
  static constexpr std::uint32_t kPeripheralBase = 0x4000'0000;
  static constexpr std::uint32_t kPeripheralSize = 0x0010'0000;
  static constexpr std::uint32_t kPpbBase = 0xE000'0000;
  static constexpr std::uint32_t kPpbSize = 0x0010'0000;

  // Maps the memories and the register regions into the engine; `clock`
  // stamps the log of unmodelled accesses.
  MemoryMap(Engine& engine, const CoreConfig& config, chips::cortex_m::SystemControl& scs, const BlockClock& clock);
  MemoryMap(const MemoryMap&) = delete;
  MemoryMap& operator=(const MemoryMap&) = delete;

  // Puts a register block on the peripheral bus.
  void attach(Peripheral& peripheral) { peripherals_.push_back(&peripheral); }
  // Copies the image's loadable segments to their load addresses in flash
  // (or SRAM); false with a reason when a segment lies outside both.
  bool load(const ElfImage& image, std::string* error);
  // SRAM as at power-on (all zero here).
  void clear_sram();
  // Fills SRAM words in [from, to) with `pattern` (stack painting).
  void paint(std::uint32_t from, std::uint32_t to, std::uint32_t pattern);
  // Bytes of `stack` that have been written since it was painted.
  std::uint32_t stack_high_water(const PaintedStack& stack) const;

  std::uint32_t read_word(std::uint32_t address) const;         // flash or SRAM; 0 elsewhere
  void write_word(std::uint32_t address, std::uint32_t value);  // SRAM only

  // The register block at bus `address`, nullptr when none covers it.
  Peripheral* find_peripheral(std::uint32_t address) {
    if (last_peripheral_ != nullptr && address - last_peripheral_->base() < last_peripheral_->size())
      return last_peripheral_;
    for (auto* p : peripherals_) {
      if (address - p->base() < p->size()) return last_peripheral_ = p;
    }
    return nullptr;
  }
  // The system control space at bus `address` (word-aligned), as the
  // firmware reaches it: what no register covers is logged.
  std::uint32_t scs_read_register(std::uint32_t address);
  void scs_write_register(std::uint32_t address, std::uint32_t value, std::uint32_t lanes = ~0u);
  // The same read, not logged: a debugger's reads are not the firmware's.
  std::uint32_t scs_peek(std::uint32_t address);

  std::vector<UnmodelledAccess> unmodelled_accesses() const;
  void forget_unmodelled() { unmodelled_.clear(); }

 private:
  static std::uint64_t bus_read(uc_struct* uc, std::uint64_t offset, unsigned size, void* self);
  static void bus_write(uc_struct* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* self);
  static std::uint64_t scs_read(uc_struct* uc, std::uint64_t offset, unsigned size, void* self);
  static void scs_write(uc_struct* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* self);
  void report_unmodelled(std::uint32_t address, bool write);

  const CoreConfig& config_;
  chips::cortex_m::SystemControl& scs_;
  const BlockClock& clock_;
  std::vector<std::uint8_t> flash_;
  std::vector<std::uint8_t> sram_;
  std::vector<Peripheral*> peripherals_;
  Peripheral* last_peripheral_ = nullptr;
  std::map<std::pair<std::uint32_t, bool>, UnmodelledAccess> unmodelled_;
};

}  // namespace emu
