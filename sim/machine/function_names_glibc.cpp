// Naming functions with glibc: dladdr1 finds the exported symbol below an
// address with its size, backtrace walks the stack by the unwind tables,
// and function_names_cxxabi.cpp demangles. The host build exports the firmware's symbols
// (--export-dynamic), so its functions are found.
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <cstdlib>

#include "sim/machine/function_names_platform.hpp"

namespace sim::platform {

std::string function_at(const void* code) {
  Dl_info info{};
  ElfW(Sym)* symbol = nullptr;
  if (dladdr1(code, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) == 0 || info.dli_sname == nullptr ||
      symbol == nullptr) {
    return {};
  }
  // dladdr names the nearest exported symbol below the address; past that
  // symbol's end the code belongs to a function it cannot name.
  const auto offset =
      static_cast<std::size_t>(static_cast<const char*>(code) - static_cast<const char*>(info.dli_saddr));
  if (symbol->st_size != 0 && offset >= symbol->st_size) return {};
  return demangled(info.dli_sname);
}

int return_addresses(void** addresses, int capacity) { return backtrace(addresses, capacity); }

std::optional<Variable> variable_named(const std::string& symbol) {
  void* address = dlsym(RTLD_DEFAULT, symbol.c_str());
  Dl_info info{};
  ElfW(Sym)* entry = nullptr;
  if (address == nullptr || dladdr1(address, &info, reinterpret_cast<void**>(&entry), RTLD_DL_SYMENT) == 0 ||
      entry == nullptr || (entry->st_info & 0xF) != STT_OBJECT) {
    return std::nullopt;
  }
  return Variable{address, entry->st_size};
}

}  // namespace sim::platform
