/* Device selection for the STM32F1 family: this project has one, the STM32F103xB. */
#pragma once

#include "stm32f103xb.h"
#include "core_cm.h"
