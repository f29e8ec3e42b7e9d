// Serial communications: COM-port handles, line settings, time-outs, queue
// status and synchronous transfers. On Windows the system's comm API itself.
#pragma once

#include "platform/types.h"
