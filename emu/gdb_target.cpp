#include "emu/gdb_target.hpp"

#include <unicorn/unicorn.h>

namespace emu {
namespace {

constexpr int kEngineRegisters[kGdbRegisterCount] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR};

}  // namespace

int engine_register(std::uint32_t number) { return kEngineRegisters[number]; }

std::string target_description() {
  // The M-profile core registers, which tells gdb the core has an xPSR and no CPSR.
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
      "<architecture>arm</architecture>\n<feature name=\"org.gnu.gdb.arm.m-profile\">\n";
  for (int r = 0; r <= 12; ++r) xml += "<reg name=\"r" + std::to_string(r) + "\" bitsize=\"32\"/>\n";
  xml +=
      "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n<reg name=\"lr\" bitsize=\"32\"/>\n"
      "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n<reg name=\"xpsr\" "
      "bitsize=\"32\"/>\n</feature>\n</target>\n";
  return xml;
}

std::string GdbPoints::change(const gdb::Point& point) {
  using gdb::PointType;
  if (point.type == PointType::kSoftware || point.type == PointType::kHardware) {
    const std::uint32_t a = point.address & ~1u;
    const auto it = std::lower_bound(breakpoints_.begin(), breakpoints_.end(), a);
    if (point.insert && (it == breakpoints_.end() || *it != a)) breakpoints_.insert(it, a);
    if (!point.insert && it != breakpoints_.end() && *it == a) breakpoints_.erase(it);
    return "OK";
  }
  const auto& c = config_;
  const auto same = [&](const std::unique_ptr<Watch>& w) {
    return w->type == point.type && w->address == point.address && w->length == point.kind;
  };
  if (!point.insert) {
    const auto it = std::find_if(watches_.begin(), watches_.end(), same);
    if (it != watches_.end()) {
      for (const auto h : (*it)->hooks) debug_.remove_hook(h);
      watches_.erase(it);
    }
    return "OK";
  }
  // Watchpoints cover SRAM, where the firmware's variables live.
  if (point.kind == 0 || point.address < c.sram_base || point.address - c.sram_base >= c.sram_size ||
      point.kind > c.sram_size - (point.address - c.sram_base)) {
    return "E01";
  }
  if (std::find_if(watches_.begin(), watches_.end(), same) != watches_.end()) return "OK";
  auto watch = std::make_unique<Watch>();
  watch->owner = owner_;
  watch->type = point.type;
  watch->address = point.address;
  watch->length = point.kind;
  // The hook's range starts a little early so that wide accesses overlapping the watched bytes are caught.
  const std::uint64_t begin = point.address >= c.sram_base + 3 ? point.address - 3 : c.sram_base;
  const std::uint64_t end = point.address + point.kind - 1;
  const auto add = [&](bool writes) {
    if (const std::uint64_t h = debug_.hook_accesses(writes, begin, end, on_access_, watch.get()); h != 0)
      watch->hooks.push_back(h);
  };
  if (point.type != PointType::kRead) add(true);
  if (point.type != PointType::kWrite) add(false);
  watches_.push_back(std::move(watch));
  return "OK";
}

void GdbPoints::clear() {
  for (const auto& watch : watches_) {
    for (const auto h : watch->hooks) debug_.remove_hook(h);
  }
  watches_.clear();
  breakpoints_.clear();
}

}  // namespace emu
