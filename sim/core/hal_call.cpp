/*
 * Holds HAL call records until the outermost call is done, then passes them to an optional sink in
 * time order, and separately turns code addresses into readable function names.
 */
#include "sim/core/hal_call.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace sim {

// Held calls are dropped undelivered; the sink stays set.
void HalCallLog::reset() {
  held_.clear();
  last_failure_.reset();
  failures_ = 0;
  depth_ = 0;
}

void HalCallLog::record(const HalCall& call) {
  if (sink_) {
    held_.push_back(call);
    if (depth_ == 0) flush();
  }
  // Only outermost calls count, so an error handed up through nested calls is counted once.
  if (call.depth == 0 && call.status != kNoStatus && call.status != kStatusOk) {
    last_failure_ = call;
    ++failures_;
  }
}

void HalCallLog::flush() {
  if (sink_) {
    // Stable, so calls with equal times keep their recorded order: 5, 3, 5 goes out as 3, first 5,
    // second 5.
    std::stable_sort(held_.begin(), held_.end(), [](const HalCall& a, const HalCall& b) { return a.at < b.at; });
    for (const auto& call : held_) sink_(call);
  }
  held_.clear();
}

namespace {

std::vector<std::pair<std::string, std::string>>& shown_names() {
  static std::vector<std::pair<std::string, std::string>> names;
  return names;
}

}  // namespace

std::string host_function_at(const void* code) {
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
  // Size 0 gives no end to check; with size 16, offset 15 is named and 16 is not.
  if (symbol->st_size != 0 && offset >= symbol->st_size) return {};
  int status = 0;
  char* readable = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::string name = status == 0 && readable != nullptr ? readable : info.dli_sname;
  std::free(readable);
  for (const auto& [named, shown] : shown_names()) {
    if (name == named) return shown;
  }
  return name;
}

// `symbol` must match the demangled name where there is one; the first entry added wins.
void show_function_as(std::string symbol, std::string name) {
  shown_names().emplace_back(std::move(symbol), std::move(name));
}

}  // namespace sim
