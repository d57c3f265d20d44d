/*
 * The HAL tick and NVIC operations, the same on both chip families: the tick
 * counter and its priority, the clock globals the firmware's system module
 * defines, HAL_Init and friends, priority grouping and interrupt lines.
 * Included by each family's HAL header after its device header (IRQn_Type).
 */
#pragma once

#include <stdint.h>

#include "platform_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- tick -- */

typedef enum {
  HAL_TICK_FREQ_10HZ = 100U,
  HAL_TICK_FREQ_100HZ = 10U,
  HAL_TICK_FREQ_1KHZ = 1U,
  HAL_TICK_FREQ_DEFAULT = HAL_TICK_FREQ_1KHZ,
} HAL_TickFreqTypeDef;

#define TICK_INT_PRIORITY 15U /* SysTick at the lowest priority */

extern volatile uint32_t uwTick;
extern uint32_t uwTickPrio; /* 16 (invalid) until the tick has been started */
extern HAL_TickFreqTypeDef uwTickFreq;

/* Clock globals, defined by the firmware's system module. */
extern uint32_t SystemCoreClock;
extern const uint8_t AHBPrescTable[16U];
extern const uint8_t APBPrescTable[8U];

HAL_StatusTypeDef HAL_Init(void);
HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority);
void HAL_MspInit(void);
void HAL_IncTick(void);
uint32_t HAL_GetTick(void);
void HAL_Delay(uint32_t Delay);

/* --------------------------------------------------------------- NVIC -- */

#define NVIC_PRIORITYGROUP_0 0x7U /* 0 bits pre-emption, 4 bits sub-priority */
#define NVIC_PRIORITYGROUP_1 0x6U
#define NVIC_PRIORITYGROUP_2 0x5U
#define NVIC_PRIORITYGROUP_3 0x4U
#define NVIC_PRIORITYGROUP_4 0x3U /* 4 bits pre-emption, 0 bits sub-priority */

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup);
void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority);
void HAL_NVIC_EnableIRQ(IRQn_Type IRQn);
void HAL_NVIC_DisableIRQ(IRQn_Type IRQn);
uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb);

#ifdef __cplusplus
}
#endif
