/*
 * Cortex-M3/M4 system control space as this project's firmware and platform
 * see it: SysTick, NVIC and SCB register blocks with the architecture's
 * names and offsets, and the few core operations built on them (priority
 * grouping, interrupt priority and enable, SysTick start).
 *
 * Where the blocks live comes from the backend's platform_bus.h: the real
 * addresses on the chip, a simulated register file on the host.
 */
#pragma once

#include <stdint.h>

#include "platform_bus.h"
#include "platform_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef __NVIC_PRIO_BITS
#define __NVIC_PRIO_BITS 4U /* STM32F1 and STM32F4 implement 4 priority bits */
#endif

typedef struct {
  platform_reg32_t CTRL;  /* 0x00 control and status */
  platform_reg32_t LOAD;  /* 0x04 reload value */
  platform_reg32_t VAL;   /* 0x08 current value */
  platform_reg32_t CALIB; /* 0x0C calibration */
} SysTick_Type;

typedef struct {
  platform_reg32_t ISER[8U]; /* 0x000 set-enable */
  uint32_t RESERVED0[24U];
  platform_reg32_t ICER[8U]; /* 0x080 clear-enable */
  uint32_t RESERVED1[24U];
  platform_reg32_t ISPR[8U]; /* 0x100 set-pending */
  uint32_t RESERVED2[24U];
  platform_reg32_t ICPR[8U]; /* 0x180 clear-pending */
  uint32_t RESERVED3[24U];
  platform_reg32_t IABR[8U]; /* 0x200 active bit */
  uint32_t RESERVED4[56U];
  platform_reg8_t IP[240U]; /* 0x300 priority, one byte per line, top bits used */
  uint32_t RESERVED5[644U];
  platform_reg32_t STIR; /* 0xE00 software trigger */
} NVIC_Type;

typedef struct {
  platform_reg32_t CPUID;    /* 0x00 */
  platform_reg32_t ICSR;     /* 0x04 interrupt control and state */
  platform_reg32_t VTOR;     /* 0x08 vector table offset */
  platform_reg32_t AIRCR;    /* 0x0C application interrupt and reset control */
  platform_reg32_t SCR;      /* 0x10 system control */
  platform_reg32_t CCR;      /* 0x14 configuration and control */
  platform_reg8_t SHP[12U];  /* 0x18 system handler priorities, exceptions 4..15 */
  platform_reg32_t SHCSR;    /* 0x24 system handler control and state */
  platform_reg32_t CFSR;     /* 0x28 configurable fault status */
  platform_reg32_t HFSR;     /* 0x2C hard fault status */
  platform_reg32_t DFSR;     /* 0x30 debug fault status */
  platform_reg32_t MMFAR;    /* 0x34 memory-management fault address */
  platform_reg32_t BFAR;     /* 0x38 bus fault address */
  platform_reg32_t AFSR;     /* 0x3C auxiliary fault status */
  platform_reg32_t PFR[2U];  /* 0x40 processor features */
  platform_reg32_t DFR;      /* 0x48 debug features */
  platform_reg32_t ADR;      /* 0x4C auxiliary features */
  platform_reg32_t MMFR[4U]; /* 0x50 memory model features */
  platform_reg32_t ISAR[5U]; /* 0x60 instruction set attributes */
  uint32_t RESERVED0[5U];
  platform_reg32_t CPACR; /* 0x88 coprocessor access control */
} SCB_Type;

#define SCS_BASE 0xE000E000UL
#define SysTick_BASE (SCS_BASE + 0x0010UL)
#define NVIC_BASE (SCS_BASE + 0x0100UL)
#define SCB_BASE (SCS_BASE + 0x0D00UL)

#define SysTick PLATFORM_REG_BLOCK(SysTick_Type, SysTick_BASE)
#define NVIC PLATFORM_REG_BLOCK(NVIC_Type, NVIC_BASE)
#define SCB PLATFORM_REG_BLOCK(SCB_Type, SCB_BASE)

#define SysTick_CTRL_ENABLE_Msk (1UL << 0)
#define SysTick_CTRL_TICKINT_Msk (1UL << 1)
#define SysTick_CTRL_CLKSOURCE_Msk (1UL << 2) /* 1: core clock, 0: core clock / 8 */
#define SysTick_CTRL_COUNTFLAG_Msk (1UL << 16)
#define SysTick_LOAD_RELOAD_Msk 0x00FFFFFFUL

#define SCB_AIRCR_VECTKEY_Pos 16U
#define SCB_AIRCR_VECTKEY_Msk (0xFFFFUL << SCB_AIRCR_VECTKEY_Pos)
#define SCB_AIRCR_PRIGROUP_Pos 8U
#define SCB_AIRCR_PRIGROUP_Msk (7UL << SCB_AIRCR_PRIGROUP_Pos)

/* Priority grouping: the binary point of the priority byte. */
static inline void NVIC_SetPriorityGrouping(uint32_t PriorityGroup) {
  uint32_t aircr = SCB->AIRCR;
  aircr &= ~(SCB_AIRCR_VECTKEY_Msk | SCB_AIRCR_PRIGROUP_Msk);
  /* Writes to AIRCR are ignored unless they carry the key 0x05FA. */
  aircr |= (0x05FAUL << SCB_AIRCR_VECTKEY_Pos) | ((PriorityGroup & 7UL) << SCB_AIRCR_PRIGROUP_Pos);
  SCB->AIRCR = aircr;
}

static inline uint32_t NVIC_GetPriorityGrouping(void) {
  return (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos;
}

/* Negative numbers are system exceptions (SysTick -1 .. MemManage -12), whose
 * priorities sit in SCB->SHP; device lines sit in NVIC->IP. Only the top
 * __NVIC_PRIO_BITS of each byte exist. */
static inline void NVIC_SetPriority(int32_t IRQn, uint32_t priority) {
  const uint8_t value = (uint8_t)((priority << (8U - __NVIC_PRIO_BITS)) & 0xFFUL);
  if (IRQn >= 0) {
    NVIC->IP[(uint32_t)IRQn] = value;
  } else {
    SCB->SHP[((uint32_t)IRQn & 0xFUL) - 4UL] = value;
  }
}

static inline uint32_t NVIC_GetPriority(int32_t IRQn) {
  const uint8_t value = (IRQn >= 0) ? NVIC->IP[(uint32_t)IRQn] : SCB->SHP[((uint32_t)IRQn & 0xFUL) - 4UL];
  return (uint32_t)value >> (8U - __NVIC_PRIO_BITS);
}

/* Enable and disable of device lines. The set-enable and clear-enable
 * registers are write-one-to-set/clear, which the backend provides: register
 * stores on the chip, the simulated interrupt controller on the host. */
void NVIC_EnableIRQ(int32_t IRQn);
void NVIC_DisableIRQ(int32_t IRQn);
uint32_t NVIC_GetEnableIRQ(int32_t IRQn);

/* Combine a pre-emption and a sub-priority into the priority field for the
 * given grouping (PRIGROUP 3 = 4 bits pre-emption, none of sub-priority). */
static inline uint32_t NVIC_EncodePriority(uint32_t PriorityGroup, uint32_t PreemptPriority, uint32_t SubPriority) {
  const uint32_t group = PriorityGroup & 7UL;
  const uint32_t preempt_bits = ((7UL - group) > __NVIC_PRIO_BITS) ? __NVIC_PRIO_BITS : (7UL - group);
  const uint32_t sub_bits = ((group + __NVIC_PRIO_BITS) < 7UL) ? 0UL : ((group - 7UL) + __NVIC_PRIO_BITS);
  return ((PreemptPriority & ((1UL << preempt_bits) - 1UL)) << sub_bits) | (SubPriority & ((1UL << sub_bits) - 1UL));
}

/* Start SysTick from the core clock with an interrupt every `ticks` cycles.
 * Returns 1 when the count does not fit the 24-bit reload register. */
static inline uint32_t SysTick_Config(uint32_t ticks) {
  if (ticks == 0U || (ticks - 1UL) > SysTick_LOAD_RELOAD_Msk) {
    return 1UL;
  }
  SysTick->LOAD = ticks - 1UL;
  NVIC_SetPriority(-1 /* SysTick */, (1UL << __NVIC_PRIO_BITS) - 1UL);
  SysTick->VAL = 0UL;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;
  return 0UL;
}

/* Stops the program for good: the fault handlers, the unexpected-interrupt
 * handler and the error stop end here. An endless loop of no-ops, so a
 * debugger finds the core where it stopped; on the host each no-op is where
 * the simulation watches the loop and can end the run. Always inlined, also
 * in an unoptimised build: the loop must stand in the function that stops
 * (Error_Handler, say), which is what a debugger and the reports name. */
__attribute__((noreturn, always_inline)) static inline void platform_halt(void) {
  for (;;) {
    __NOP();
  }
}

#ifdef __cplusplus
}
#endif
