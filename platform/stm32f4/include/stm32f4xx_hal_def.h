/* HAL status codes and helpers (shared by both chip families). */
#pragma once

#include "platform_hal_def.h"
