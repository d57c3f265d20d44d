// Switching the one thread between the host's stack and the firmware's: the
// only part of the simulated core that depends on the CPU. The build picks
// one implementation:
//   fiber_switch_x86_64.cpp   x86-64 with ELF: a few instructions. The host
//                             hands the firmware a pass at a time, two
//                             switches a pass, and glibc's ucontext would
//                             save and restore the signal mask with a system
//                             call each time.
//   fiber_switch_ucontext.cpp elsewhere: POSIX getcontext/makecontext.
// A stack context is opaque: each implementation keeps what it needs.
#pragma once

#include <cstddef>
#include <memory>

namespace sim {

// Where a side of the switch stands while the other runs.
struct StackContext;
struct StackContextDelete {
  void operator()(StackContext* context) const;
};
using StackContextPtr = std::unique_ptr<StackContext, StackContextDelete>;

StackContextPtr make_stack_context();

// Makes `context` start `entry` on the stack at `stack`, `bytes` long, when
// it is first switched to. `entry` must not return: it ends by switching away
// for the last time.
void prepare_stack(StackContext& context, void* stack, std::size_t bytes, void (*entry)());

// Saves where the caller stands in `from` and continues at `to`; returns
// when something switches back to `from`.
void switch_stacks(StackContext& from, const StackContext& to);

}  // namespace sim
