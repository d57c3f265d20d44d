#include "emu/debug_port.hpp"

#include <unicorn/unicorn.h>

namespace emu {

std::uint64_t DebugPort::hook_every_instruction(CodeHook hook, void* user) {
  uc_hook id{};
  if (uc_hook_add(core_.engine_.uc(), &id, UC_HOOK_CODE, reinterpret_cast<void*>(hook), user, 1, 0) != UC_ERR_OK)
    return 0;
  return id;
}

std::uint64_t DebugPort::hook_accesses(bool writes, std::uint64_t begin, std::uint64_t end, AccessHook hook,
                                       void* user) {
  uc_hook id{};
  if (uc_hook_add(core_.engine_.uc(), &id, writes ? UC_HOOK_MEM_WRITE : UC_HOOK_MEM_READ, reinterpret_cast<void*>(hook),
                  user, begin, end) != UC_ERR_OK)
    return 0;
  return id;
}

void DebugPort::remove_hook(std::uint64_t hook) { uc_hook_del(core_.engine_.uc(), hook); }

void DebugPort::flush_translations() {
  uc_struct* uc = core_.engine_.uc();
  const CoreConfig& c = core_.config();
  uc_ctl_remove_cache(uc, c.flash_base, c.flash_base + c.flash_size);
  uc_ctl_remove_cache(uc, 0, c.flash_size);
  uc_ctl_remove_cache(uc, c.sram_base, c.sram_base + c.sram_size);
}

bool DebugPort::read_byte(std::uint32_t address, std::uint8_t& value) {
  const CoreConfig& c = core_.config();
  MemoryMap& memory = core_.memory_;
  const auto in = [address](std::uint32_t base, std::uint32_t size) { return address - base < size; };
  if (in(c.flash_base, c.flash_size) || in(0, c.flash_size) || in(c.sram_base, c.sram_size)) {
    return uc_mem_read(core_.engine_.uc(), address, &value, 1) == UC_ERR_OK;
  }
  std::uint32_t word = 0;
  if (in(MemoryMap::kPeripheralBase, MemoryMap::kPeripheralSize)) {
    Peripheral* p = memory.find_peripheral(address);
    if (p == nullptr) return false;
    word = p->read((address - p->base()) & ~3u).value_or(0);
  } else if (in(MemoryMap::kPpbBase, MemoryMap::kPpbSize)) {
    word = memory.scs_peek(address & ~3u);
  } else {
    return false;
  }
  value = static_cast<std::uint8_t>(word >> (8 * (address & 3u)));
  return true;
}

bool DebugPort::write_bytes(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  const CoreConfig& c = core_.config();
  MemoryMap& memory = core_.memory_;
  const auto size = static_cast<std::uint32_t>(bytes.size());
  if (size == 0) return true;
  if (address + size < address) return false;
  if (address >= c.sram_base && address - c.sram_base + size <= c.sram_size) {
    return uc_mem_write(core_.engine_.uc(), address, bytes.data(), bytes.size()) == UC_ERR_OK;
  }
  const auto within = [address, size](std::uint32_t base, std::uint32_t length) {
    return address - base < length && address + size - base <= length;
  };
  const bool peripheral = within(MemoryMap::kPeripheralBase, MemoryMap::kPeripheralSize);
  const bool ppb = within(MemoryMap::kPpbBase, MemoryMap::kPpbSize);
  if (!peripheral && !ppb) return false;  // flash is read-only; nothing else is there
  // Register by register, with the byte lanes the debugger wrote.
  for (std::uint32_t i = 0; i < size;) {
    const std::uint32_t a = address + i;
    const std::uint32_t aligned = a & ~3u;
    std::uint32_t value = 0, lanes = 0;
    for (; i < size && ((address + i) & ~3u) == aligned; ++i) {
      const unsigned shift = 8 * ((address + i) & 3u);
      value |= std::uint32_t{bytes[i]} << shift;
      lanes |= 0xFFu << shift;
    }
    if (peripheral) {
      Peripheral* p = memory.find_peripheral(aligned);
      if (p == nullptr || !p->write(aligned - p->base(), value, lanes)) return false;
    } else {
      const std::uint32_t old = lanes == 0xFFFF'FFFFu ? 0 : memory.scs_read_register(aligned);
      memory.scs_write_register(aligned, (old & ~lanes) | (value & lanes));
    }
  }
  return true;
}

void DebugPort::go_on_at(std::uint32_t pc) { core_.engine_.set_reg(UC_ARM_REG_PC, pc); }

void DebugPort::restart_at(std::uint32_t halted, std::uint32_t pc) {
  core_.clock_.commit_partial_block(halted);
  core_.stop_engine(pc);
}

}  // namespace emu
