// Conversion between the system's narrow (locale) encoding and UTF-16.
#pragma once

#include "platform/types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_THREAD_ACP = 3;  // the thread's narrow encoding: the locale's, as CP_ACP
inline constexpr UINT CP_UTF8 = 65001;

// With cbMultiByte -1 the source is NUL-terminated and the terminator is
// converted too. With cchWideChar 0 only the needed length is returned.
// Returns the number of UTF-16 units written (or needed), 0 on failure.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);

// The reverse: UTF-16 to the narrow encoding, with the same length rules.
// lpDefaultChar and lpUsedDefaultChar are not supported and must be null.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        BOOL* lpUsedDefaultChar);
