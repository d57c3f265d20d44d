/* The chip family this build targets: the STM32F4 HAL. */
#pragma once
#include "stm32f4xx_hal.h"
