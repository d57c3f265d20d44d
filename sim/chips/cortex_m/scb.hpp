// The system control block of a Cortex-M3/M4 (ARMv7-M §B3.2): the core's
// identification, the interrupt control and state register (pending
// PendSV, SysTick and NMI, what runs and what waits), the vector table
// offset, AIRCR with its key, PRIGROUP and the reset request, the system
// handler priorities and enables, the fault status and address registers,
// and, on a core with a floating-point unit, CPACR and the FP context
// registers. Exception state itself is the NVIC's; the SCB's registers
// are another view of it for the system exceptions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/chips/cortex_m/core_link.hpp"
#include "sim/chips/cortex_m/nvic.hpp"
#include "sim/chips/register_block.hpp"

namespace chips::cortex_m {

class Scb {
 public:
  static constexpr std::uint32_t kBase = 0xE000'ED00;
  // Register offsets.
  static constexpr std::uint32_t kCpuid = 0x00, kIcsr = 0x04, kVtor = 0x08, kAircr = 0x0C, kScr = 0x10, kCcr = 0x14,
                                 kShpr1 = 0x18, kShpr2 = 0x1C, kShpr3 = 0x20, kShcsr = 0x24, kCfsr = 0x28, kHfsr = 0x2C,
                                 kDfsr = 0x30, kMmfar = 0x34, kBfar = 0x38, kAfsr = 0x3C, kCpacr = 0x88;
  // The floating-point context registers and feature registers (FPU only).
  static constexpr std::uint32_t kFpccr = 0x234, kFpcar = 0x238, kFpdscr = 0x23C, kMvfr0 = 0x240, kMvfr1 = 0x244;

  // ICSR
  static constexpr std::uint32_t kIcsrNmiPendSet = 1u << 31, kIcsrPendSvSet = 1u << 28, kIcsrPendSvClr = 1u << 27,
                                 kIcsrPendStSet = 1u << 26, kIcsrPendStClr = 1u << 25, kIcsrIsrPending = 1u << 22,
                                 kIcsrVectPendingShift = 12, kIcsrRetToBase = 1u << 11;
  // AIRCR: a write counts only with VECTKEY; reads show VECTKEYSTAT.
  static constexpr std::uint32_t kAircrVectKey = 0x05FAu, kAircrVectKeyStat = 0xFA05'0000u, kAircrPrigroupShift = 8,
                                 kAircrPrigroup = 7u << kAircrPrigroupShift, kAircrSysResetReq = 1u << 2;
  // SCR and CCR: the bits the core implements.
  static constexpr std::uint32_t kScrWritable = 0x16u, kCcrWritable = 0x31Bu, kCcrStkAlign = 1u << 9;
  static constexpr std::uint32_t kVtorTblOff = 0x3FFF'FF80u;
  // SHCSR: the enables of the configurable faults and the active bits.
  static constexpr std::uint32_t kShcsrMemFaultEna = 1u << 16, kShcsrBusFaultEna = 1u << 17,
                                 kShcsrUsgFaultEna = 1u << 18,
                                 kShcsrEnables = kShcsrMemFaultEna | kShcsrBusFaultEna | kShcsrUsgFaultEna;
  // CFSR: MemManage in byte 0, BusFault in byte 1, UsageFault in the top half.
  static constexpr std::uint32_t kCfsrIbusErr = 1u << 8, kCfsrPreciseErr = 1u << 9, kCfsrStkErr = 1u << 12,
                                 kCfsrBfarValid = 1u << 15, kCfsrUndefInstr = 1u << 16, kCfsrInvState = 1u << 17,
                                 kCfsrInvPc = 1u << 18, kCfsrNoCp = 1u << 19, kCfsrUnaligned = 1u << 24;
  static constexpr std::uint32_t kHfsrForced = 1u << 30;
  // CPACR: CP10 and CP11, the floating-point unit, with full access.
  static constexpr std::uint32_t kCpacrFpFull = 0x00F0'0000u;
  static constexpr std::uint32_t kFpccrAspenLspen = 0xC000'0000u, kFpccrWritable = 0xC000'01FBu,
                                 kFpdscrWritable = 0x07C0'0000u;
  // MVFR0/1: single precision, 32 registers, as the Cortex-M4F reports.
  static constexpr std::uint32_t kMvfr0Value = 0x1011'0021u, kMvfr1Value = 0x1100'0011u;

  struct Identity {
    std::uint32_t cpuid = 0;      // CPUID as the part reports it
    std::uint32_t ccr_reset = 0;  // CCR after reset
    bool fpu = false;             // a Cortex-M4 with its floating-point unit
  };

  Scb(Nvic& nvic, CoreLink& core, const Identity& identity);

  void reset();
  // The register at `offset` from kBase; nullopt where the core has none.
  RegisterRead read(std::uint32_t offset) const;
  // Writes the bytes of `value` in `lanes`; false where the core has no register.
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes);

  std::uint32_t prigroup() const { return prigroup_; }
  std::uint32_t vtor() const { return words_[kVtor]; }
  std::uint32_t ccr() const { return words_[kCcr]; }
  std::uint32_t cfsr() const { return words_[kCfsr]; }
  std::uint32_t hfsr() const { return words_[kHfsr]; }
  std::uint32_t cpacr() const { return cpacr_; }
  bool fpu_enabled() const { return (cpacr_ & kCpacrFpFull) == kCpacrFpFull; }
  // Whether SHCSR lets a configurable fault (MemManage, BusFault,
  // UsageFault) be taken as itself rather than escalate to HardFault.
  bool fault_enabled(int exception) const;

  // A fault the core raised: its CFSR bits, and the forced HardFault it
  // became when it could not be taken as itself.
  void record_fault(std::uint32_t cfsr_bits) { words_[kCfsr] |= cfsr_bits; }
  void force_hard_fault() { words_[kHfsr] |= kHfsrForced; }
  void set_bfar(std::uint32_t address) { words_[kBfar] = address; }

 private:
  // The registers from CPUID to AFSR, and the floating-point ones from
  // FPCCR on: what software writes where that is all there is to them.
  static constexpr std::size_t kWords = kAfsr / 4 + 1;
  static constexpr std::size_t kFpWords = (kMvfr1 - kFpccr) / 4 + 1;
  static RegisterWords<kWords>::Layout layout(const Identity& identity);
  static const RegisterWords<kFpWords>::Layout kFpLayout;

  std::uint32_t icsr() const;
  std::uint32_t shcsr() const;
  std::uint32_t handler_priorities(std::uint32_t offset) const;

  Nvic& nvic_;
  CoreLink& core_;
  Identity identity_;
  RegisterWords<kWords>::Layout layout_;
  RegisterWords<kWords> words_;
  RegisterWords<kFpWords> fp_words_;
  std::uint32_t prigroup_ = 0;
  std::uint32_t cpacr_ = 0;
};

}  // namespace chips::cortex_m
