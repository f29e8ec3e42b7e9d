// Scalar, text and handle types that the application code is written against:
// on Windows, the system's own. WCHAR is wchar_t, TEXT is the system's macro;
// the build defines UNICODE, so TEXT("COM3") is a wide literal.
#pragma once

#include <windows.h>
