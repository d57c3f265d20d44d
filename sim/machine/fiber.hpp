// The firmware's thread of control on the host: a stack of its own (a fiber
// on the host's thread) that hands control back and forth with the host
// strictly in turn, so a run is deterministic and a hand-over costs no more
// than a function call. The host resumes the fiber; the firmware, deep in
// its own calls, yields back. Unwinding the fiber's stack at power-off is
// the owner's affair: it throws from where the firmware yielded once the
// fiber says it is unwinding.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>

#include "sim/machine/fiber_switch.hpp"

namespace sim {

class FirmwareFiber {
 public:
  FirmwareFiber() = default;
  FirmwareFiber(const FirmwareFiber&) = delete;
  FirmwareFiber& operator=(const FirmwareFiber&) = delete;

  // --- host side ---------------------------------------------------------
  // A fresh fiber that runs `entry` on its first resume(). `entry` calls
  // arrived() first and finish() last.
  void start(void (*entry)());
  // Runs the fiber until it yields or finishes. What escaped the firmware's
  // code (not the firmware's doing: the simulator ran out of memory, say)
  // is thrown again here, and the fiber is gone.
  void resume();
  // Resumes a fiber that has not finished once more, saying it unwinds: the
  // owner throws from where the firmware yielded, and the stack unwinds to
  // the entry. Then the fiber is gone.
  void unwind();

  bool started() const { return started_; }
  bool finished() const { return finished_; }
  bool unwinding() const { return unwinding_; }
  // The firmware is running: the host is inside resume().
  bool in_firmware() const { return in_firmware_; }

  // --- firmware side -------------------------------------------------------
  // Control has just come to the fiber's stack for the first time.
  void arrived();
  // Gives control to the host until it resumes the fiber again.
  void yield();
  // The entry is done, with `escaped` (or nothing) for the host: control goes
  // to the host for the last time.
  [[noreturn]] void finish(std::exception_ptr escaped);

 private:
  void leaving(bool finished);  // the sanitizer is told of the switch to the host

  static constexpr std::size_t kStackBytes = 8u << 20;
  std::unique_ptr<char[]> stack_;
  StackContextPtr host_ = make_stack_context();
  StackContextPtr firmware_ = make_stack_context();
  bool started_ = false;
  bool in_firmware_ = false;
  bool finished_ = false;
  bool unwinding_ = false;
  std::exception_ptr escaped_;
  // The stacks as AddressSanitizer tracks them (unused without it).
  [[maybe_unused]] void* host_fake_stack_ = nullptr;
  [[maybe_unused]] void* firmware_fake_stack_ = nullptr;
  [[maybe_unused]] const void* host_stack_bottom_ = nullptr;
  [[maybe_unused]] std::size_t host_stack_size_ = 0;
};

}  // namespace sim
