// Device notifications: the registration and the records WM_DEVICECHANGE carries.
#pragma once

#include "platform/types.h"

struct HDEVNOTIFY__;
using HDEVNOTIFY = HDEVNOTIFY__*;

inline constexpr UINT DBT_DEVICEARRIVAL = 0x8000;
inline constexpr UINT DBT_DEVICEQUERYREMOVE = 0x8001;
inline constexpr UINT DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr UINT DBT_DEVNODES_CHANGED = 0x0007;

inline constexpr DWORD DBT_DEVTYP_VOLUME = 2;
inline constexpr DWORD DBT_DEVTYP_PORT = 3;
inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;

struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};

struct DEV_BROADCAST_PORT_W {
    DWORD dbcp_size;
    DWORD dbcp_devicetype;
    DWORD dbcp_reserved;
    WCHAR dbcp_name[1];  // NUL-terminated; the record is as long as its name
};

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

struct DEV_BROADCAST_DEVICEINTERFACE_W {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    WCHAR dbcc_name[1];
};
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32);

// The device-interface class of serial ports.
inline constexpr GUID GUID_DEVINTERFACE_COMPORT = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

inline constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0;
inline constexpr DWORD DEVICE_NOTIFY_ALL_INTERFACE_CLASSES = 4;

// Signs a window up for WM_DEVICECHANGE and starts watching the COM namespace
// (the ports folder and the serial device nodes). For each port that arrives or
// leaves, every top-level window gets a DBT_DEVTYP_PORT record named "COM<n>",
// and each window signed up for the serial-port interface class (or for all
// classes, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) also gets a
// DBT_DEVTYP_DEVICEINTERFACE record. Notices are delivered on the thread's
// event loop, so never while a handler of that thread runs. Null for a missing
// window or a filter that is not a device-interface record. The registration
// lasts until the process ends; watching stops when no signed-up window is
// left, and the next sign-up starts it anew.
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags);
