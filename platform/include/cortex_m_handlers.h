/*
 * The start-up and exception handlers that every Cortex-M3/M4 vector table
 * names, as each firmware defines them: Reset_Handler and Default_Handler in
 * its start-up module, SystemInit in its system module, the system exception
 * handlers in its handler module. Also words 0..15 of the vector table,
 * which are the same on both cores: the initial stack pointer, the system
 * exceptions, and 0 in the reserved words 7..10 and 13.
 */
#pragma once

#include "core_cm.h" /* platform_halt */
#include "platform_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

void SystemInit(void);
void Reset_Handler(void);
void Default_Handler(void);

void NMI_Handler(void);
void HardFault_Handler(void);
void MemManage_Handler(void);
void BusFault_Handler(void);
void UsageFault_Handler(void);
void SVC_Handler(void);
void DebugMon_Handler(void);
void PendSV_Handler(void);
void SysTick_Handler(void);

#ifdef __cplusplus
}
#endif

/* The initialisers of vector words 0..15, to open a table of IsrVector. */
/* clang-format off */
#define CORTEX_M_SYSTEM_VECTORS                                    \
  {.stack_top = &_estack},        /*  0 initial stack pointer */  \
  {.handler = Reset_Handler},     /*  1 */                        \
  {.handler = NMI_Handler},       /*  2 */                        \
  {.handler = HardFault_Handler}, /*  3 */                        \
  {.handler = MemManage_Handler}, /*  4 */                        \
  {.handler = BusFault_Handler},  /*  5 */                        \
  {.handler = UsageFault_Handler}, /*  6 */                       \
  {.handler = 0},                 /*  7 reserved */               \
  {.handler = 0},                 /*  8 reserved */               \
  {.handler = 0},                 /*  9 reserved */               \
  {.handler = 0},                 /* 10 reserved */               \
  {.handler = SVC_Handler},       /* 11 */                        \
  {.handler = DebugMon_Handler},  /* 12 */                        \
  {.handler = 0},                 /* 13 reserved */               \
  {.handler = PendSV_Handler},    /* 14 */                        \
  {.handler = SysTick_Handler}    /* 15 */
/* clang-format on */
