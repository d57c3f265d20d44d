/* The chip family this build targets: the STM32F1 HAL. */
#pragma once
#include "stm32f1xx_hal.h"
