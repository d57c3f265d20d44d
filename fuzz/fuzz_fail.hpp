// How a harness reports a broken promise: one line on stderr naming the
// harness (the program's own name) and what broke, then abort(), which
// libFuzzer treats as a crash and keeps the input as an artifact.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "%s: %.*s\n", program_invocation_short_name, static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace fuzz
