#include "emu/engine.hpp"

#include <unicorn/unicorn.h>

#include <stdexcept>
#include <string>

namespace emu {

Engine::Engine(CoreModel model) {
  check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "uc_open");
  // The model must be set before the first mapping; UC_MODE_MCLASS would force a Cortex-M33.
  check(uc_ctl_set_cpu_model(uc_, model == CoreModel::kCortexM4 ? UC_CPU_ARM_CORTEX_M4 : UC_CPU_ARM_CORTEX_M3),
        "set CPU model");
}

Engine::~Engine() {
  if (uc_ != nullptr) uc_close(uc_);
}

void Engine::check(int err, const char* what) {
  if (err != UC_ERR_OK)
    throw std::runtime_error(std::string("Unicorn: ") + what + ": " + uc_strerror(static_cast<uc_err>(err)));
}

std::uint32_t Engine::reg(int uc_register) const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, uc_register, &value);
  return value;
}

void Engine::set_reg(int uc_register, std::uint32_t value) { uc_reg_write(uc_, uc_register, &value); }

void Engine::read_registers(const int* uc_registers, std::uint32_t* values, std::size_t count) const {
  std::array<void*, kMaxRegisterBatch> out{};
  for (std::size_t i = 0; i < count; ++i) out[i] = &values[i];
  // The engine takes the list as writable though it only reads it.
  uc_reg_read_batch(uc_, const_cast<int*>(uc_registers), out.data(), static_cast<int>(count));
}

std::uint16_t Engine::halfword(std::uint32_t address) const {
  std::uint16_t value = 0;
  uc_mem_read(uc_, address, &value, sizeof value);
  return value;
}

void Engine::refresh_handler_mode() {
  // Rewriting the flags rebuilds the engine's handler-mode cache.
  std::uint32_t nzcv = 0;
  uc_reg_read(uc_, UC_ARM_REG_APSR_NZCV, &nzcv);
  uc_reg_write(uc_, UC_ARM_REG_APSR_NZCV, &nzcv);
}

}  // namespace emu
