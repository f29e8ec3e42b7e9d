// The common controls: their registration and the trackbar's messages, as the
// system's Common Controls library gives them.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

#include <commctrl.h>
