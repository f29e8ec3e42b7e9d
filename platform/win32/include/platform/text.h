// Conversion between the ANSI code pages and UTF-16 (MultiByteToWideChar,
// WideCharToMultiByte, CP_ACP, CP_THREAD_ACP): on Windows the system's own.
#pragma once

#include "platform/types.h"
