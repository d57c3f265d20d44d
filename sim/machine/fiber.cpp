#include "sim/machine/fiber.hpp"

#include <cstdlib>
#include <utility>

// AddressSanitizer needs to know when the stack changes under it: GCC says
// it is on with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define RC_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RC_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(RC_ADDRESS_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {

void FirmwareFiber::start(void (*entry)()) {
  finished_ = false;
  unwinding_ = false;
  if (!stack_) stack_.reset(new char[kStackBytes]);  // left uninitialised: pages come as used
  prepare_stack(*firmware_, stack_.get(), kStackBytes, entry);
  started_ = true;
}

// Control passes between the host and the fiber strictly in turn, on one
// thread. AddressSanitizer is told of each switch of stacks.
void FirmwareFiber::resume() {
  in_firmware_ = true;
#if defined(RC_ADDRESS_SANITIZER)
  __sanitizer_start_switch_fiber(&host_fake_stack_, stack_.get(), kStackBytes);
#endif
  switch_stacks(*host_, *firmware_);
#if defined(RC_ADDRESS_SANITIZER)
  __sanitizer_finish_switch_fiber(host_fake_stack_, nullptr, nullptr);
#endif
  in_firmware_ = false;
  if (escaped_) {
    started_ = false;
    std::rethrow_exception(std::exchange(escaped_, nullptr));
  }
}

void FirmwareFiber::unwind() {
  if (!started_) return;
#if defined(__cpp_exceptions)
  if (!finished_) {
    unwinding_ = true;
    resume();  // the firmware's stack unwinds from where it yielded
  }
#endif
  // Built without exceptions (the web build), the stack is left as it
  // stands: nothing on it owns anything, and the next start() begins afresh.
  started_ = false;
  unwinding_ = false;
}

void FirmwareFiber::arrived() {
#if defined(RC_ADDRESS_SANITIZER)
  __sanitizer_finish_switch_fiber(firmware_fake_stack_, &host_stack_bottom_, &host_stack_size_);
#endif
}

void FirmwareFiber::leaving(bool finished) {
#if defined(RC_ADDRESS_SANITIZER)
  __sanitizer_start_switch_fiber(finished ? nullptr : &firmware_fake_stack_, host_stack_bottom_, host_stack_size_);
#else
  (void)finished;
#endif
}

void FirmwareFiber::yield() {
  leaving(false);
  switch_stacks(*firmware_, *host_);
  arrived();
}

void FirmwareFiber::finish(std::exception_ptr escaped) {
  escaped_ = std::move(escaped);
  finished_ = true;
  // This fiber is finished: the host resumes and never switches back.
  leaving(true);
  switch_stacks(*firmware_, *host_);
  std::abort();
}

}  // namespace sim
