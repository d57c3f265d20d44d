// Host backend: the parts of the HAL that both chips share — the HAL tick and
// its SysTick, the NVIC operations and the weak system Msp call-back — on the
// simulated core. Built once per chip family against that family's header.
#include <string>

#include "host_hal_support.hpp"

using host_hal::call_cost;
using host_hal::machine;

// HAL tick state; part of the firmware image's RAM.
volatile uint32_t uwTick;
uint32_t uwTickPrio = (1UL << __NVIC_PRIO_BITS);  // invalid until the tick is started
HAL_TickFreqTypeDef uwTickFreq = HAL_TICK_FREQ_DEFAULT;

extern "C" {

HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority) {
  // SysTick counts core clocks as the firmware believes them to run.
  if (SysTick_Config(SystemCoreClock / (1000U / uwTickFreq)) != 0U) return HAL_ERROR;
  machine().systick_written();
  if (TickPriority >= (1UL << __NVIC_PRIO_BITS)) return HAL_ERROR;
  HAL_NVIC_SetPriority(SysTick_IRQn, TickPriority, 0U);
  uwTickPrio = TickPriority;
  return HAL_OK;
}

// Called from the SysTick interrupt: one increment, no further cost.
void HAL_IncTick(void) { uwTick = uwTick + static_cast<uint32_t>(uwTickFreq); }

uint32_t HAL_GetTick(void) {
  call_cost();
  return uwTick;
}

void HAL_Delay(uint32_t Delay) {
  call_cost();
  const uint32_t start = uwTick;
  uint32_t wait = Delay;
  if (wait < HAL_MAX_DELAY) wait += static_cast<uint32_t>(uwTickFreq);  // at least Delay whole ticks
  host_hal::wait_until([&] { return (uwTick - start) >= wait; }, HAL_MAX_DELAY, [] { return sim::SimTime{0}; });
}

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup) {
  call_cost();
  NVIC_SetPriorityGrouping(PriorityGroup);
}

void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority) {
  call_cost();
  machine().trace("HAL_NVIC_SetPriority " + std::to_string(IRQn));
  NVIC_SetPriority(IRQn, NVIC_EncodePriority(NVIC_GetPriorityGrouping(), PreemptPriority, SubPriority));
}

void HAL_NVIC_EnableIRQ(IRQn_Type IRQn) {
  call_cost();
  machine().trace("HAL_NVIC_EnableIRQ " + std::to_string(IRQn));
  NVIC_EnableIRQ(IRQn);
}

void HAL_NVIC_DisableIRQ(IRQn_Type IRQn) {
  call_cost();
  NVIC_DisableIRQ(IRQn);
}

uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb) {
  call_cost();
  const uint32_t result = SysTick_Config(TicksNumb);
  machine().systick_written();
  return result;
}

// The set-enable and clear-enable registers take a one for each line to
// change; the simulated interrupt controller takes a newly enabled line that
// is already pending at once.
void NVIC_EnableIRQ(int32_t IRQn) {
  if (IRQn < 0) return;
  NVIC->ISER[static_cast<uint32_t>(IRQn) >> 5] = 1UL << (static_cast<uint32_t>(IRQn) & 0x1FUL);
}

void NVIC_DisableIRQ(int32_t IRQn) {
  if (IRQn < 0) return;
  NVIC->ICER[static_cast<uint32_t>(IRQn) >> 5] = 1UL << (static_cast<uint32_t>(IRQn) & 0x1FUL);
}

uint32_t NVIC_GetEnableIRQ(int32_t IRQn) {
  if (IRQn < 0) return 0U;
  return (NVIC->ISER[static_cast<uint32_t>(IRQn) >> 5] >> (static_cast<uint32_t>(IRQn) & 0x1FUL)) & 1UL;
}

// The firmware supplies its own; this lets the backend link without it.
__attribute__((weak)) void HAL_MspInit(void) {}

}  // extern "C"
