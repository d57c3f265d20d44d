// The switch of stacks in WebAssembly (emscripten): a wasm program cannot
// reach its own call stack, so emscripten's fibers unwind the running side's
// frames into a buffer and rewind the other side's from its own (Asyncify).
// Each side keeps such a buffer; the C stack of the firmware is the one the
// fiber hands in.
#include <emscripten/fiber.h>

#include <memory>

#include "sim/machine/fiber_switch.hpp"

namespace sim {

struct StackContext {
  // Deep enough for the frames of either side at a switch: the host's
  // session and front end above the run, the firmware's calls down to the
  // register seam.
  static constexpr std::size_t kUnwindBytes = 256u << 10;
  emscripten_fiber_t fiber{};
  std::unique_ptr<char[]> unwind_buffer = std::make_unique<char[]>(kUnwindBytes);
  bool prepared = false;
};

void StackContextDelete::operator()(StackContext* context) const { delete context; }

StackContextPtr make_stack_context() { return StackContextPtr(new StackContext); }

namespace {

void run_entry(void* entry) { reinterpret_cast<void (*)()>(entry)(); }

}  // namespace

void prepare_stack(StackContext& context, void* stack, std::size_t bytes, void (*entry)()) {
  emscripten_fiber_init(&context.fiber, run_entry, reinterpret_cast<void*>(entry), stack, bytes,
                        context.unwind_buffer.get(), StackContext::kUnwindBytes);
  context.prepared = true;
}

void switch_stacks(StackContext& from, const StackContext& to) {
  // The host's side is whatever runs now: it becomes a fiber at its first switch.
  if (!from.prepared) {
    emscripten_fiber_init_from_current_context(&from.fiber, from.unwind_buffer.get(), StackContext::kUnwindBytes);
    from.prepared = true;
  }
  emscripten_fiber_swap(&from.fiber, const_cast<emscripten_fiber_t*>(&to.fiber));
}

}  // namespace sim
