// The switch of stacks on x86-64 (System V ABI, ELF): the callee-saved
// registers and the floating-point control words go on the stack being
// left, and its stack pointer into the context.
#include <cstdint>
#include <cstdlib>

#include "sim/machine/fiber_switch.hpp"

// sim_switch_stack(&from_sp, to_sp): pushes rbp, rbx, r12 to r15 and a word
// holding MXCSR and the x87 control word, stores rsp in *from_sp, loads
// to_sp and pops the same from there. The System V ABI has the caller keep
// everything else.
//
// sim_stack_start is where a new stack's first switch returns to: it calls
// the entry that prepare_stack left in r12. It is the outermost frame of the
// firmware's stack, so its return address is marked undefined for unwinders
// (backtrace() walks the firmware's stack for failure reports).
extern "C" __attribute__((visibility("hidden"))) void sim_switch_stack(void** from_sp, void* to_sp);
extern "C" __attribute__((visibility("hidden"))) void sim_stack_start();

asm(R"(
  .text
  .p2align 4
  .globl sim_switch_stack
  .hidden sim_switch_stack
  .type sim_switch_stack, @function
sim_switch_stack:
  .cfi_startproc
  pushq %rbp
  .cfi_adjust_cfa_offset 8
  pushq %rbx
  .cfi_adjust_cfa_offset 8
  pushq %r12
  .cfi_adjust_cfa_offset 8
  pushq %r13
  .cfi_adjust_cfa_offset 8
  pushq %r14
  .cfi_adjust_cfa_offset 8
  pushq %r15
  .cfi_adjust_cfa_offset 8
  subq $8, %rsp
  .cfi_adjust_cfa_offset 8
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .cfi_endproc
  .size sim_switch_stack, .-sim_switch_stack

  .p2align 4
  .globl sim_stack_start
  .hidden sim_stack_start
  .type sim_stack_start, @function
sim_stack_start:
  .cfi_startproc
  .cfi_undefined rip
  call *%r12
  ud2
  .cfi_endproc
  .size sim_stack_start, .-sim_stack_start
)");

namespace sim {

struct StackContext {
  void* stack_pointer = nullptr;
};

void StackContextDelete::operator()(StackContext* context) const { delete context; }

StackContextPtr make_stack_context() { return StackContextPtr(new StackContext); }

void prepare_stack(StackContext& context, void* stack, std::size_t bytes, void (*entry)()) {
  // From the top, 16-byte aligned: the return address of the first switch,
  // the six saved registers and the control-word slot. sim_stack_start then
  // runs with the stack aligned as at a call.
  char* top = static_cast<char*>(stack) + bytes;
  top -= reinterpret_cast<std::uintptr_t>(top) & 15u;
  auto* frame = reinterpret_cast<std::uint64_t*>(top) - 8;
  // The new side starts with this side's rounding and exception masks.
  std::uint32_t mxcsr = 0;
  std::uint16_t fpu_control = 0;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  asm volatile("fnstcw %0" : "=m"(fpu_control));
  frame[0] = mxcsr | (std::uint64_t{fpu_control} << 32);  // MXCSR at +0, the x87 control word at +4
  frame[1] = 0;                                           // r15
  frame[2] = 0;                                           // r14
  frame[3] = 0;                                           // r13
  frame[4] = reinterpret_cast<std::uint64_t>(entry);      // r12
  frame[5] = 0;                                           // rbx
  frame[6] = 0;                                           // rbp
  frame[7] = reinterpret_cast<std::uint64_t>(&sim_stack_start);
  context.stack_pointer = frame;
}

void switch_stacks(StackContext& from, const StackContext& to) {
  sim_switch_stack(&from.stack_pointer, to.stack_pointer);
}

}  // namespace sim
