/* Device selection for the STM32F4 family: this project has one, the STM32F411xE. */
#pragma once

#include "stm32f411xe.h"
#include "core_cm.h"
