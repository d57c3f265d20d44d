/* Exception handlers of the flight-board firmware: the Cortex-M system
 * exception handlers, no device interrupt handler of its own. */
#pragma once

#include "cortex_m_handlers.h"
