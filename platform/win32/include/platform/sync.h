// Mutual-exclusion locks (CRITICAL_SECTION) and pauses of the calling thread
// (Sleep): on Windows the system's own.
#pragma once

#include "platform/types.h"
