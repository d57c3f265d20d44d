/* Status codes and small helpers shared by every HAL module of both chip families. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  HAL_OK = 0x00U,
  HAL_ERROR = 0x01U,
  HAL_BUSY = 0x02U,
  HAL_TIMEOUT = 0x03U,
} HAL_StatusTypeDef;

typedef enum { HAL_UNLOCKED = 0x00U, HAL_LOCKED = 0x01U } HAL_LockTypeDef;

typedef enum { DISABLE = 0U, ENABLE = !DISABLE } FunctionalState;
typedef enum { RESET = 0U, SET = !RESET } FlagStatus, ITStatus;

#define HAL_MAX_DELAY 0xFFFFFFFFU

#define UNUSED(X) (void)(X)

#ifdef __cplusplus
}
#endif
