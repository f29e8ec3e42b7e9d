// Device notifications: the registration (RegisterDeviceNotificationW, in the
// window manager) and the records WM_DEVICECHANGE carries, as the system
// gives them.
#pragma once

#include "platform/types.h"

#include <windows.h>

#include <dbt.h>
