// Naming functions with glibc: dladdr1 finds the exported symbol below an
// address with its size, backtrace walks the stack by the unwind tables,
// and the C++ ABI demangles. The host build exports the firmware's symbols
// (--export-dynamic), so its functions are found.
#include <cxxabi.h>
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

std::string demangled(const std::string& symbol) {
  if (!symbol.starts_with("_Z")) return symbol;
  int status = 0;
  char* readable = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
  std::string name = status == 0 && readable != nullptr ? readable : symbol;
  std::free(readable);
  return name;
}

}  // namespace sim::platform
