// Chip backend: the parts of the HAL that every Cortex-M part shares — the
// HAL tick on SysTick, the bus clock queries, the NVIC operations, the system
// Msp default — at register level. Built once per chip family against that family's header.
//
// The tick counter is the only datum shared between an interrupt
// (SysTick_Handler calls HAL_IncTick) and the main loop; it is volatile and
// a single aligned word, so the loop always reads a whole value.
#include "core_cm_layout.hpp"
#include "platform_hal.h"

volatile uint32_t uwTick;
uint32_t uwTickPrio = (1UL << __NVIC_PRIO_BITS);  // invalid until the tick is started
HAL_TickFreqTypeDef uwTickFreq = HAL_TICK_FREQ_DEFAULT;

extern "C" {

// ------------------------------------------------------------------- tick --

// SysTick from the core clock as SystemCoreClock states it, one interrupt per
// tick period, at the given priority.
HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority) {
  if (SysTick_Config(SystemCoreClock / (1000U / static_cast<uint32_t>(uwTickFreq))) != 0U) return HAL_ERROR;
  if (TickPriority >= (1UL << __NVIC_PRIO_BITS)) return HAL_ERROR;
  HAL_NVIC_SetPriority(SysTick_IRQn, TickPriority, 0U);
  uwTickPrio = TickPriority;
  return HAL_OK;
}

void HAL_IncTick(void) { uwTick = uwTick + static_cast<uint32_t>(uwTickFreq); }

uint32_t HAL_GetTick(void) { return uwTick; }

// At least Delay whole tick periods: the current period is already partly gone.
void HAL_Delay(uint32_t Delay) {
  const uint32_t start = uwTick;
  uint32_t wait = Delay;
  if (wait < HAL_MAX_DELAY) wait += static_cast<uint32_t>(uwTickFreq);
  while ((uwTick - start) < wait) {
    __NOP();
  }
}

// -------------------------------------------------------------------- RCC --

// The bus clocks as the prescalers divide HCLK, which SystemCoreClock holds.
uint32_t HAL_RCC_GetHCLKFreq(void) { return SystemCoreClock; }

uint32_t HAL_RCC_GetPCLK1Freq(void) {
  return HAL_RCC_GetHCLKFreq() >> APBPrescTable[(RCC->CFGR & RCC_CFGR_PPRE1_Msk) >> RCC_CFGR_PPRE1_Pos];
}

uint32_t HAL_RCC_GetPCLK2Freq(void) {
  return HAL_RCC_GetHCLKFreq() >> APBPrescTable[(RCC->CFGR & RCC_CFGR_PPRE2_Msk) >> RCC_CFGR_PPRE2_Pos];
}

// ------------------------------------------------------------------- NVIC --

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup) { NVIC_SetPriorityGrouping(PriorityGroup); }

void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority) {
  NVIC_SetPriority(IRQn, NVIC_EncodePriority(NVIC_GetPriorityGrouping(), PreemptPriority, SubPriority));
}

void HAL_NVIC_EnableIRQ(IRQn_Type IRQn) { NVIC_EnableIRQ(IRQn); }

void HAL_NVIC_DisableIRQ(IRQn_Type IRQn) { NVIC_DisableIRQ(IRQn); }

uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb) { return SysTick_Config(TicksNumb); }

// The set-enable and clear-enable registers take a one for each line to
// change and ignore zeros (ARMv7-M ARM §B3.4.4, §B3.4.5), so a plain store
// leaves the other lines alone.
void NVIC_EnableIRQ(int32_t IRQn) {
  if (IRQn < 0) return;
  const uint32_t line = static_cast<uint32_t>(IRQn);
  NVIC->ISER[line >> 5] = 1UL << (line & 0x1FUL);
}

// Once it returns, the line can no longer interrupt.
void NVIC_DisableIRQ(int32_t IRQn) {
  if (IRQn < 0) return;
  const uint32_t line = static_cast<uint32_t>(IRQn);
  NVIC->ICER[line >> 5] = 1UL << (line & 0x1FUL);
  __DSB();
  __ISB();
}

uint32_t NVIC_GetEnableIRQ(int32_t IRQn) {
  if (IRQn < 0) return 0U;
  const uint32_t line = static_cast<uint32_t>(IRQn);
  return (NVIC->ISER[line >> 5] >> (line & 0x1FUL)) & 1UL;
}

// The firmware supplies its own; this lets the backend link without it.
__attribute__((weak)) void HAL_MspInit(void) {}

}  // extern "C"
