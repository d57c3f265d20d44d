// The switch of stacks with POSIX ucontext, for hosts without a switch of
// their own: portable, but each switch also saves and restores the signal
// mask with a system call.
#include <ucontext.h>

#include "sim/machine/fiber_switch.hpp"

namespace sim {

struct StackContext {
  ucontext_t context{};
};

void StackContextDelete::operator()(StackContext* context) const { delete context; }

StackContextPtr make_stack_context() { return StackContextPtr(new StackContext); }

void prepare_stack(StackContext& context, void* stack, std::size_t bytes, void (*entry)()) {
  getcontext(&context.context);
  context.context.uc_stack.ss_sp = stack;
  context.context.uc_stack.ss_size = bytes;
  context.context.uc_link = nullptr;
  makecontext(&context.context, entry, 0);
}

// The same as swapcontext(), which AddressSanitizer intercepts only to warn
// on every program's output that it cannot follow the switch; it is told of
// each one by name instead.
void switch_stacks(StackContext& from, const StackContext& to) {
  volatile bool returning = false;  // in memory: the second return from getcontext reads it anew
  getcontext(&from.context);
  if (!returning) {
    returning = true;
    setcontext(&to.context);
  }
}

}  // namespace sim
