// Switching the one thread between the host's stack and the firmware's.
//
// The host hands the firmware a pass at a time, so there are two switches a
// pass. glibc's getcontext/setcontext save and restore the signal mask with a
// system call each time, which in a virtual machine costs more than the rest
// of the switch many times over. On x86-64 a switch is therefore a few
// instructions: the callee-saved registers and the floating-point control
// words go on the stack being left, and its stack pointer into the context.
// Elsewhere ucontext does the work.
#pragma once

#include <cstddef>

#if defined(__x86_64__) && defined(__ELF__)
#define SIM_STACK_SWITCH_NATIVE 1
#else
#include <ucontext.h>
#endif

namespace sim {

// Where a side of the switch stands while the other runs.
struct StackContext {
#if defined(SIM_STACK_SWITCH_NATIVE)
  void* stack_pointer = nullptr;
#else
  ucontext_t context{};
#endif
};

// Makes `context` start `entry` on the stack at `stack`, `bytes` long, when
// it is first switched to. `entry` must not return: it ends by switching away
// for the last time.
void prepare_stack(StackContext& context, void* stack, std::size_t bytes, void (*entry)());

// Saves where the caller stands in `from` and continues at `to`; returns
// when something switches back to `from`.
void switch_stacks(StackContext& from, const StackContext& to);

}  // namespace sim
