// The common controls: their registration and the trackbar's messages.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};

inline constexpr DWORD ICC_WIN95_CLASSES = 0xFF;

// Registers the control classes; a dialog with a trackbar cannot be created
// before the trackbar's class is registered. False for a record of another size.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

inline constexpr DWORD TBS_AUTOTICKS = 0x0001;
inline constexpr DWORD TBS_TOP = 0x0004;

inline constexpr UINT TBM_GETPOS = WM_USER;
inline constexpr UINT TBM_SETPOS = WM_USER + 5;
inline constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
inline constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
inline constexpr UINT TBM_SETTICFREQ = WM_USER + 20;
